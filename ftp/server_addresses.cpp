/*
 * Turns a host field into socket addresses ready for connecting, and formats such addresses as
 * text. resolve normally asks the system through lookup; with a test resolver installed, each
 * string that resolver returns goes through lookup as a numeric address and the results are joined
 * in order.
 */
#include "ftp/server_addresses.h"

#include "ace/OS_NS_netdb.h"
#include "ace/OS_NS_string.h"

namespace server_addresses {
namespace {

// Holds the one resolver that resolve and setResolverForTests share; an empty function means the
// system's resolver is used.
Resolver& testResolver() {
  static Resolver resolver;
  return resolver;
}

// getaddrinfo with numeric host only: what a test resolver hands back must
// never reach the network to be looked up.
std::vector<ACE_INET_Addr> lookup(const std::string& host, uint16_t port, bool numericOnly, std::string& error) {
  addrinfo hints;
  ACE_OS::memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_UNSPEC;
  // Without a socket type, getaddrinfo may list the same address once for each type.
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = numericOnly ? AI_NUMERICHOST : 0;
  addrinfo* found = nullptr;
  const int status = ACE_OS::getaddrinfo(host.c_str(), nullptr, &hints, &found);
  std::vector<ACE_INET_Addr> addresses;
  if (status != 0) {
    error = ACE_OS::gai_strerror(status);
    return addresses;
  }
  for (addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
    if (entry->ai_family != AF_INET && entry->ai_family != AF_INET6) continue;
    ACE_INET_Addr address(reinterpret_cast<const sockaddr_in*>(entry->ai_addr), static_cast<int>(entry->ai_addrlen));
    // No service was passed to getaddrinfo, so the port has to be filled in here.
    address.set_port_number(port);
    // Repeats are dropped while the first occurrence keeps its place, so the resolver's order
    // survives and no address is tried twice.
    bool seen = false;
    for (const ACE_INET_Addr& earlier : addresses) seen = seen || earlier == address;
    if (!seen) addresses.push_back(address);
  }
  ACE_OS::freeaddrinfo(found);
  if (addresses.empty()) error = "no IPv4 or IPv6 address";
  return addresses;
}

}  // namespace

std::string withoutBrackets(const std::string& host) {
  // The size test leaves "[]" as it is instead of turning it into an empty host.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
  return host;
}

std::vector<ACE_INET_Addr> resolve(const std::string& host, uint16_t port, std::string& error) {
  if (host.empty()) {
    error = "no host name";
    return {};
  }
  if (!testResolver()) return lookup(host, port, false, error);
  std::vector<ACE_INET_Addr> addresses;
  for (const std::string& numeric : testResolver()(host)) {
    // An entry that fails leaves its message in error even if others succeed, so callers must
    // judge by the empty result, not by the text.
    std::vector<ACE_INET_Addr> one = lookup(numeric, port, true, error);
    addresses.insert(addresses.end(), one.begin(), one.end());
  }
  if (addresses.empty() && error.empty()) error = "the name is not known";
  return addresses;
}

std::string describe(const ACE_INET_Addr& address) {
  char host[INET6_ADDRSTRLEN + 1] = {0};
  address.get_host_addr(host, sizeof host);
  const std::string port = std::to_string(address.get_port_number());
  // IPv6 text contains colons itself; the brackets keep the port apart from it.
  return address.get_type() == AF_INET6 ? "[" + std::string(host) + "]:" + port : std::string(host) + ":" + port;
}

void setResolverForTests(Resolver resolver) { testResolver() = std::move(resolver); }

}  // namespace server_addresses
