// The certificate authorities the system trusts, for the verification result
// shown with a server's certificate.
#pragma once

struct ssl_ctx_st;

namespace trust_store {

// Adds the system's trusted roots to the context's store: OpenSSL's default
// locations (Debian's CA certificates) on Linux, the "ROOT" certificate
// store on Windows, where a statically linked OpenSSL knows none. False when
// none could be loaded.
bool loadSystemRoots(ssl_ctx_st* ctx);

}  // namespace trust_store
