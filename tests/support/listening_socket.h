// Whether a process listens on a loopback address and port, read from
// /proc (no probe connection: a server that counts its connections, or a
// proxy that logs them, sees none from the check).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace kestrel::test {

// `address` is an IPv4 or IPv6 literal ("127.0.0.2", "::1").
bool processListens(pid_t pid, const std::string& address, uint16_t port);

}  // namespace kestrel::test
