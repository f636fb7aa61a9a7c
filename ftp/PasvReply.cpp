/*
 * Reads six comma-separated numbers into a dotted host and a port, writing `address` only once all
 * six have parsed.
 */
#include "ftp/PasvReply.h"

bool parsePasvReply(const std::string& text, PasvAddress& address) {
  size_t i = text.find('(');
  // Without a parenthesis the first digit starts the address, so `text` must come without its
  // reply code.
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
  // The high byte comes first: 19 and 137 give 19 * 256 + 137 = 5001.
  address.port = static_cast<uint16_t>(fields[4] * 256 + fields[5]);
  return true;
}
