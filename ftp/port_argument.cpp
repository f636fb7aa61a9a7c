/*
 * Builds the address arguments for active data connections. inet_pton decides the address family,
 * so a host name or malformed address yields an empty string.
 */
#include "ftp/port_argument.h"

#include <algorithm>

#include "ace/OS_NS_arpa_inet.h"

bool isIpv4Literal(const std::string& address) {
  in_addr parsed{};
  return ACE_OS::inet_pton(AF_INET, address.c_str(), &parsed) == 1;
}

bool isIpv6Literal(const std::string& address) {
  in6_addr parsed{};
  return ACE_OS::inet_pton(AF_INET6, address.c_str(), &parsed) == 1;
}

std::string portArgument(const std::string& ipv4, uint16_t port) {
  if (!isIpv4Literal(ipv4)) return std::string();
  std::string fields = ipv4;
  std::replace(fields.begin(), fields.end(), '.', ',');
  // The port goes as high byte, then low byte: 50000 becomes "195,80", since 195 * 256 + 80 =
  // 50000.
  return fields + "," + std::to_string(port >> 8) + "," + std::to_string(port & 0xff);
}

std::string eprtArgument(const std::string& address, uint16_t port) {
  const char* family = isIpv4Literal(address) ? "1" : isIpv6Literal(address) ? "2" : nullptr;
  if (family == nullptr) return std::string();
  return std::string("|") + family + "|" + address + "|" + std::to_string(port) + "|";
}
