// Where the session can reach a server: the host field of a connection
// turned into every address it names, in the resolver's order (IPv4 and
// IPv6 alike), each to be tried in turn.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ace/INET_Addr.h"

namespace server_addresses {

// The host as the resolver, the server and the certificate check need it:
// "[::1]" (the form a URL uses for an IPv6 address) becomes "::1"; anything
// else is returned as it is.
std::string withoutBrackets(const std::string& host);

// Every address `host` names, with `port`. Empty when the name cannot be
// resolved; `error` then says why.
std::vector<ACE_INET_Addr> resolve(const std::string& host, uint16_t port, std::string& error);

// "127.0.0.1:21", "[::1]:21".
std::string describe(const ACE_INET_Addr& address);

// Tests give a name the addresses they need (numeric, any family) without
// touching the system's resolver; an empty function restores it. Not for
// the plugin.
using Resolver = std::function<std::vector<std::string>(const std::string& host)>;
void setResolverForTests(Resolver resolver);

}  // namespace server_addresses
