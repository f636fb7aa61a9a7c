#include "ftp/TlsClientContext.h"

#include <openssl/ssl.h>

#include "log/CLog.h"

namespace {
int gMaxVersionForTests = 0;
}  // namespace

void setTlsMaxVersionForTests(int version) { gMaxVersionForTests = version; }

std::unique_ptr<ACE_SSL_Context> newClientTlsContext() {
  auto context = std::make_unique<ACE_SSL_Context>();
  if (context->set_mode(ACE_SSL_Context::SSLv23_client) != 0 || !context->context()) {
    getLog().log("TLS: cannot create a client context");
    return nullptr;
  }
  SSL_CTX* ctx = context->context();
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  if (gMaxVersionForTests) SSL_CTX_set_max_proto_version(ctx, gMaxVersionForTests);
  SSL_CTX_set_default_verify_paths(ctx);
  // The handshake goes on with any certificate; the verification result is
  // shown to the user, who accepts or rejects the server.
  SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
  // Client-side session cache, so TLS 1.3 tickets are kept with the session
  // and data connections can resume it.
  SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
  return context;
}
