// What a host that uses TLS itself does with the OpenSSL the plugin shares:
// make a context and free it again. Kept apart from the connection types,
// whose names clash with OpenSSL's.
#pragma once

namespace kestrel::robust {

// Creates and frees one client context in this process; true when that
// worked (a dangling callback crashes the process instead).
bool useTlsAsTheHost();

}  // namespace kestrel::robust
