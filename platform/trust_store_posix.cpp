/*
 * Leaves the choice of certificate locations to OpenSSL's own default lookup.
 */
#include "platform/trust_store.h"

#include <openssl/ssl.h>

namespace trust_store {
bool loadSystemRoots(SSL_CTX* ctx) { return SSL_CTX_set_default_verify_paths(ctx) == 1; }
}  // namespace trust_store
