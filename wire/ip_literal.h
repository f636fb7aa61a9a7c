// Address literals read without the system's resolver, so that the proxy
// handshakes can tell a name (which the proxy resolves) from an address
// (which it must not look up) without a socket library.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace ip_literal {

// "192.0.2.7": four decimal parts of 0-255, no leading zeros beyond "0".
bool parseIpv4(const std::string& text, std::array<uint8_t, 4>& address);
// "2001:db8::7", "::1", "::ffff:192.0.2.7" (RFC 4291 text forms; no zone).
bool parseIpv6(const std::string& text, std::array<uint8_t, 16>& address);

}  // namespace ip_literal
