// The argument of "PORT" (RFC 959) and "EPRT" (RFC 2428): where the server
// connects to for an active data connection.
#pragma once

#include <cstdint>
#include <string>

// "h1,h2,h3,h4,p1,p2" for a dotted IPv4 address; empty when `ipv4` is not one.
std::string portArgument(const std::string& ipv4, uint16_t port);

// "|1|a.b.c.d|port|" or "|2|ipv6|port|"; empty when `address` is neither.
std::string eprtArgument(const std::string& address, uint16_t port);

// The address is an IPv4 (dotted) or an IPv6 literal.
bool isIpv4Literal(const std::string& address);
bool isIpv6Literal(const std::string& address);
