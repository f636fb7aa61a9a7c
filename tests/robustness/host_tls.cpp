/*
 * Makes and frees one OpenSSL client context, reporting false if creation fails.
 */
#include "tests/robustness/host_tls.h"

#include <openssl/ssl.h>

namespace kestrel::robust {

bool useTlsAsTheHost() {
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  if (!ctx) return false;
  SSL_CTX_free(ctx);
  return true;
}

}  // namespace kestrel::robust
