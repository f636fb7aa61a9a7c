// What the kernel's TCP table says about the connections to a local server
// (/proc/net/tcp and tcp6), for tests that wait for a connection state
// rather than for a time.
#pragma once

#include <cstdint>

namespace kestrel::test {

// True once a connection the server accepted on `port` holds bytes its
// process has not read (a command sent to a stopped session).
bool unreadBytesAt(uint16_t port);
// True once a client's connection to `port` has been closed by the server
// and not yet by the client (the client's end waits in CLOSE_WAIT).
bool closedByServer(uint16_t port);

}  // namespace kestrel::test
