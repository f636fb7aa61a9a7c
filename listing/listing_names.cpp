/*
 * Screens listed names and prepares them for log lines, without shared state; refusalOf builds on
 * leadsOutOfFolder and returns the first reason that applies, a string literal nobody frees.
 */
#include "listing/listing_names.h"

#include <cstring>

#include "platform/host_abi.h"

namespace listing_names {

bool leadsOutOfFolder(const char* name, size_t length) {
  // The length test comes first, so an empty name is never indexed; "..." and ".x" pass.
  if (length == 0 || (name[0] == '.' && (length == 1 || (length == 2 && name[1] == '.')))) return true;
  if (std::memchr(name, '/', length) != nullptr || std::memchr(name, '\0', length) != nullptr) return true;
#if defined(_WIN32)
  if (std::memchr(name, '\\', length) != nullptr) return true;
#endif
  return false;
}

const char* refusalOf(const std::string& name) {
  if (leadsOutOfFolder(name.data(), name.size())) return "its name would lead out of the listed folder";
  if (name.find('\r') != std::string::npos) return "the server's line was cut inside the name";
  // One byte of the host's buffer is kept for the terminator.
  if (name.size() > static_cast<size_t>(host::kMaxPath - 1)) return "its name is longer than the host can hold";
  return nullptr;
}

std::string printable(const char* text, size_t length, size_t limit) {
  std::string out;
  size_t i = 0;
  for (; i < length && out.size() < limit; ++i) {
    const char c = text[i];
    if (c == '\0') {
      out += "\\0";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out += c;
    }
  }
  // Input is left over: drop trailing continuation bytes, then their lead byte, even if that last
  // character was complete.
  if (i < length) {
    while (!out.empty() && (static_cast<unsigned char>(out.back()) & 0xC0) == 0x80) out.pop_back();
    if (!out.empty() && (static_cast<unsigned char>(out.back()) & 0x80) != 0) out.pop_back();
    out += "...";
  }
  return out;
}

}  // namespace listing_names
