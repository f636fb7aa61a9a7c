/*
 * Reads the data connection's address from 227 replies and its port from 229 replies, scanning
 * left to right with an index checked against the text's size before each read. The caller's
 * output is written only after the whole parse has succeeded.
 */
#include "ftp/pasv_reply.h"

bool parsePasvReply(const std::string& text, PasvAddress& address) {
  size_t i = text.find('(');
  if (i == std::string::npos) i = text.find_first_of("0123456789");
  else ++i;
  if (i == std::string::npos) return false;

  int fields[6];
  for (int f = 0; f < 6; ++f) {
    while (i < text.size() && text[i] == ' ') ++i;
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
    int value = 0;
    size_t digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      value = value * 10 + (text[i] - '0');
      // Checked after each digit, so value cannot overflow however long the digit run is. "0255"
      // fails on its fourth digit although its value would fit.
      if (++digits > 3 || value > 255) return false;
      ++i;
    }
    fields[f] = value;
    while (i < text.size() && text[i] == ' ') ++i;
    if (f < 5) {
      if (i >= text.size() || text[i] != ',') return false;
      ++i;
    }
  }
  address.host = std::to_string(fields[0]) + "." + std::to_string(fields[1]) + "." +
                 std::to_string(fields[2]) + "." + std::to_string(fields[3]);
  // The port comes high byte first: fields 4 and 1 give 4 * 256 + 1 = 1025.
  address.port = static_cast<uint16_t>(fields[4] * 256 + fields[5]);
  return true;
}

bool parseEpsvReply(const std::string& text, uint16_t& port) {
  const size_t open = text.find('(');
  if (open == std::string::npos || open + 1 >= text.size()) return false;
  const char delimiter = text[open + 1];
  // RFC 2428 allows any printable delimiter but digits.
  if (delimiter < 33 || delimiter > 126 || (delimiter >= '0' && delimiter <= '9')) return false;
  // Starts on the first delimiter itself; three in a row must match, which also proves that the
  // protocol and address fields are empty.
  size_t p = open + 1;
  for (int field = 0; field < 3; ++field) {
    if (p >= text.size() || text[p] != delimiter) return false;
    ++p;
  }
  uint32_t value = 0;
  size_t digits = 0;
  // Six digits at most keep value within 999999. A seventh digit is left unread and then fails the
  // delimiter check below.
  while (p < text.size() && text[p] >= '0' && text[p] <= '9' && digits < 6) {
    value = value * 10 + static_cast<uint32_t>(text[p] - '0');
    ++p;
    ++digits;
  }
  if (digits == 0 || value == 0 || value > 65535) return false;
  if (p + 1 >= text.size() || text[p] != delimiter || text[p + 1] != ')') return false;
  port = static_cast<uint16_t>(value);
  return true;
}
