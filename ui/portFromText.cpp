#include "ui/portFromText.h"

#include <cctype>

uint16_t portFromText(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Reducing as we go keeps any number of digits exact modulo 65536.
  uint32_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) value = (value * 10 + (text[i] - '0')) & 0xFFFF;
  return static_cast<uint16_t>(negative ? (0x10000 - value) & 0xFFFF : value);
}
