/*
 * Decides whether a name from a server listing may be passed on, and makes names printable for the
 * log. The checks run in order and the first match supplies the reason.
 */
#include "transfer/listing_names.h"

#include <cstdio>

#include "platform/host_abi.h"

namespace listing_names {

const char* refusalOf(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return "it names no entry of the folder";
  if (name.find('/') != std::string::npos || name.find('\0') != std::string::npos)
    return "its name would lead out of the listed folder";
#if defined(_WIN32)
  if (name.find('\\') != std::string::npos) return "its name would lead out of the listed folder";
#endif
  if (name.find('\r') != std::string::npos) return "the server's line was cut inside the name";
  // Counts bytes, not characters, and leaves one byte of the host's buffer for the terminating
  // zero.
  if (name.size() > static_cast<size_t>(host::kMaxPath - 1)) return "its name is longer than the host can hold";
  return nullptr;
}

std::string printable(const std::string& name) {
  std::string out;
  // Must be unsigned: where char is signed, bytes from 0x80 up would be negative and UTF-8 names
  // would come out escaped.
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7f) {
      // Room for a backslash, "x", two hex digits and the terminating zero, as in "\x09" for a
      // tab.
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace listing_names
