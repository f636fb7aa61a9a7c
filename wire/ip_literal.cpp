/*
 * Turns address text into bytes, high byte first, and returns false for text that does not fit the
 * form. parseIpv6 splits at "::", has parseGroups read both sides into 16-bit groups and fills the
 * gap with zeros; an IPv4 tail goes through parseIpv4. On false, parseIpv4 may have written part
 * of its output, while parseIpv6 writes after its checks have passed.
 */
#include "wire/ip_literal.h"

#include <vector>

namespace ip_literal {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexValue(char c) {
  if (isDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The 16-bit groups of one side of "::"; an IPv4 tail counts as two.
bool parseGroups(const std::string& text, bool mayEndInIpv4, std::vector<uint16_t>& groups) {
  // An empty side is valid: "::1" has nothing before the gap.
  if (text.empty()) return true;
  size_t start = 0;
  for (;;) {
    const size_t colon = text.find(':', start);
    const std::string part = text.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    if (colon == std::string::npos && mayEndInIpv4 && part.find('.') != std::string::npos) {
      std::array<uint8_t, 4> v4;
      if (!parseIpv4(part, v4)) return false;
      groups.push_back(static_cast<uint16_t>(v4[0] << 8 | v4[1]));
      groups.push_back(static_cast<uint16_t>(v4[2] << 8 | v4[3]));
      return true;
    }
    // Four hex digits at most keep the value within 16 bits. An empty part comes from a stray
    // colon, as in "1:2:".
    if (part.empty() || part.size() > 4) return false;
    unsigned value = 0;
    for (char c : part) {
      const int digit = hexValue(c);
      if (digit < 0) return false;
      value = value * 16 + static_cast<unsigned>(digit);
    }
    groups.push_back(static_cast<uint16_t>(value));
    if (colon == std::string::npos) return true;
    start = colon + 1;
  }
}

}  // namespace

bool parseIpv4(const std::string& text, std::array<uint8_t, 4>& address) {
  size_t at = 0;
  for (size_t part = 0; part < 4; ++part) {
    if (part > 0) {
      if (at >= text.size() || text[at] != '.') return false;
      ++at;
    }
    const size_t begin = at;
    // At most three digits are read; a fourth stays behind and fails the test for a dot or for the
    // end of the text.
    unsigned value = 0;
    while (at < text.size() && isDigit(text[at]) && at - begin < 3) value = value * 10 + static_cast<unsigned>(text[at++] - '0');
    const size_t length = at - begin;
    if (length == 0 || value > 255 || (length > 1 && text[begin] == '0')) return false;
    address[part] = static_cast<uint8_t>(value);
  }
  return at == text.size();
}

bool parseIpv6(const std::string& text, std::array<uint8_t, 16>& address) {
  if (text.find(':') == std::string::npos) return false;
  const size_t gap = text.find("::");
  std::vector<uint16_t> head;
  std::vector<uint16_t> tail;
  if (gap == std::string::npos) {
    if (!parseGroups(text, true, head) || head.size() != 8) return false;
  } else {
    // Searching from gap + 1 finds an overlapping pair too, so ":::" is refused.
    if (text.find("::", gap + 1) != std::string::npos) return false;
    if (!parseGroups(text.substr(0, gap), false, head) || !parseGroups(text.substr(gap + 2), true, tail)) return false;
    // The gap has to stand for at least one group.
    if (head.size() + tail.size() > 7) return false;
  }
  std::vector<uint16_t> groups = head;
  groups.resize(8 - tail.size(), 0);
  groups.insert(groups.end(), tail.begin(), tail.end());
  for (size_t i = 0; i < 8; ++i) {
    address[2 * i] = static_cast<uint8_t>(groups[i] >> 8);
    address[2 * i + 1] = static_cast<uint8_t>(groups[i] & 0xFF);
  }
  return true;
}

}  // namespace ip_literal
