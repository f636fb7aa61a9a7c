// The certificate authorities the system trusts, for the verification result
// shown with a server's certificate.
#pragma once

struct ssl_ctx_st;

namespace trust_store {

// Adds the system's trusted roots to the context's store: OpenSSL's default
// locations (Debian's CA certificates, or what SSL_CERT_FILE and
// SSL_CERT_DIR name instead) on Linux; on Windows, where a statically linked
// OpenSSL knows none, the "ROOT" certificate store and, beside it, what
// SSL_CERT_FILE and SSL_CERT_DIR name. False when none could be loaded.
bool loadSystemRoots(ssl_ctx_st* ctx);

}  // namespace trust_store
