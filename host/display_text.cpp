#include "host/display_text.h"

#include <cstdio>

namespace display {
namespace {

// Bytes of the well-formed UTF-8 character at text[at] (1 to 4), or 0 when
// the byte there starts none (overlong forms, surrogates and code points
// above U+10FFFF are not well formed).
size_t characterLength(const std::string& text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return 1;
  size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (size_t k = 2; k < length; ++k)
    if (byte(at + k) < 0x80 || byte(at + k) > 0xBF) return 0;
  return length;
}

// C0 controls, DEL, and the C1 controls U+0080..U+009F (0xC2 0x80..0x9F).
bool isControl(const std::string& text, size_t at, size_t length) {
  const unsigned char lead = static_cast<unsigned char>(text[at]);
  if (length == 1) return lead < 0x20 || lead == 0x7F;
  return length == 2 && lead == 0xC2 && static_cast<unsigned char>(text[at + 1]) <= 0x9F;
}

std::string hex(unsigned char byte) {
  char buffer[5];
  std::snprintf(buffer, sizeof buffer, "\\x%02x", byte);
  return buffer;
}

std::string transform(const std::string& text, bool terminal, bool keepLineBreaks) {
  std::string out;
  out.reserve(text.size());
  size_t at = 0;
  while (at < text.size()) {
    const size_t length = characterLength(text, at);
    if (keepLineBreaks && text[at] == '\n') {
      out += '\n';
      ++at;
    } else if (length == 0) {
      out += terminal ? std::string("?") : hex(static_cast<unsigned char>(text[at]));
      ++at;
    } else if (isControl(text, at, length)) {
      if (terminal) {
        out += '?';
      } else {
        for (size_t k = 0; k < length; ++k) out += hex(static_cast<unsigned char>(text[at + k]));
      }
      at += length;
    } else {
#if !defined(_WIN32)
      // On Windows the backslash is the path separator of every host path;
      // doubled there, no path would read as itself.
      if (!terminal && text[at] == '\\') out += '\\';
#endif
      out.append(text, at, length);
      at += length;
    }
  }
  return out;
}

}  // namespace

std::string forTerminal(const std::string& text) { return transform(text, true, false); }
std::string escaped(const std::string& text) { return transform(text, false, false); }
std::string shown(const std::string& text, bool terminal, bool keepLineBreaks) {
  return transform(text, terminal, keepLineBreaks);
}

}  // namespace display
