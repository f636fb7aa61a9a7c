#include "platform/utf16.h"

namespace utf16 {
namespace {

bool isHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

void appendUtf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

void appendUtf16(char32_t c, std::u16string& out) {
  if (c < 0x10000) {
    out += static_cast<char16_t>(c);
  } else {
    c -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (c >> 10));
    out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
  }
}

// The code point of the UTF-8 sequence at `at`, advancing past it; U+FFFD
// (advancing one byte) for a byte that starts no valid sequence, an
// overlong form, a surrogate or a value beyond U+10FFFF.
char32_t nextCodePoint(const std::string& text, size_t& at) {
  const unsigned char lead = static_cast<unsigned char>(text[at]);
  size_t length = 0;
  char32_t c = 0, least = 0;
  if (lead < 0x80) {
    ++at;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, c = lead & 0x1F, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, c = lead & 0x0F, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, c = lead & 0x07, least = 0x10000;
  } else {
    ++at;
    return 0xFFFD;
  }
  if (at + length > text.size()) {
    ++at;
    return 0xFFFD;
  }
  for (size_t i = 1; i < length; ++i) {
    const unsigned char next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) {
      ++at;
      return 0xFFFD;
    }
    c = (c << 6) | (next & 0x3F);
  }
  if (c < least || c > 0x10FFFF || isHighSurrogate(c) || isLowSurrogate(c)) {
    ++at;
    return 0xFFFD;
  }
  at += length;
  return c;
}

}  // namespace

bool toUtf8(const char16_t* text, std::string& utf8) {
  utf8.clear();
  if (!text) return true;
  for (size_t at = 0; text[at] != 0; ++at) {
    char32_t unit = text[at];
    if (isHighSurrogate(unit)) {
      const char32_t low = text[at + 1];
      if (!isLowSurrogate(low)) {
        utf8.clear();
        return false;
      }
      unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
      ++at;
    } else if (isLowSurrogate(unit)) {
      utf8.clear();
      return false;
    }
    appendUtf8(unit, utf8);
  }
  return true;
}

std::u16string fromUtf8(const std::string& utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  size_t at = 0;
  while (at < utf8.size()) appendUtf16(nextCodePoint(utf8, at), out);
  return out;
}

bool copyTerminated(const std::u16string& text, char16_t* buffer, size_t capacity) {
  if (!buffer || capacity == 0) return text.empty();
  size_t length = text.size();
  const bool fits = length < capacity;
  if (!fits) {
    length = capacity - 1;
    // The unit before the cut must not be the first half of a pair.
    if (length > 0 && isHighSurrogate(text[length - 1])) --length;
  }
  text.copy(buffer, length);
  buffer[length] = 0;
  return fits;
}

}  // namespace utf16
