#include "ftp/tls_client_context.h"

#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include "log/CLog.h"
#include "platform/trust_store.h"

#include <deque>

namespace {
int gMaxVersionForTests = 0;
// Enough for the tickets of a control handshake and a few data connections.
constexpr size_t kPoolLimit = 8;

struct SessionPool {
  std::deque<SSL_SESSION*> sessions;
  ~SessionPool() {
    for (SSL_SESSION* session : sessions) SSL_SESSION_free(session);
  }
};

void freePool(void*, void* pool, CRYPTO_EX_DATA*, int, long, void*) { delete static_cast<SessionPool*>(pool); }

// The index and its free function are registered with libcrypto, which the
// host process shares: once this library is unloaded, any SSL_CTX the host
// or another library frees would call freePool where no code is mapped any
// more. So the index is given back when the library unloads (function-local
// statics are destroyed at dlclose, and at exit before OpenSSL's own
// clean-up, which registered earlier).
struct PoolIndex {
  int value = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, freePool);
  ~PoolIndex() {
    if (value >= 0) CRYPTO_free_ex_index(CRYPTO_EX_INDEX_SSL_CTX, value);
  }
};

int poolIndex() {
  static const PoolIndex index;
  return index.value;
}

SessionPool* poolOf(SSL_CTX* ctx) { return static_cast<SessionPool*>(SSL_CTX_get_ex_data(ctx, poolIndex())); }

// OpenSSL hands over its reference when this returns 1.
int keepNewSession(SSL* ssl, SSL_SESSION* session) {
  SessionPool* pool = poolOf(SSL_get_SSL_CTX(ssl));
  if (!pool) return 0;
  pool->sessions.push_back(session);
  if (pool->sessions.size() > kPoolLimit) {
    SSL_SESSION_free(pool->sessions.front());
    pool->sessions.pop_front();
  }
  return 1;
}

// Loading the system's trusted roots parses the whole bundle, and every login over TLS builds a context, also the fresh logins
// that bring new TLS 1.3 tickets. One store, loaded on first use, serves
// every context while the library is loaded: what a check expects (host
// name or address) is set per connection, not in the store. Released at
// unload for the reason PoolIndex gives.
struct SystemRoots {
  X509_STORE* store = nullptr;
  ~SystemRoots() { X509_STORE_free(store); }
};

X509_STORE* systemRoots() {
  static SystemRoots roots;
  if (roots.store == nullptr) {
    // Loaded through a context of its own, so each platform's loader fills
    // the store just as it fills a context's.
    SSL_CTX* loader = SSL_CTX_new(TLS_client_method());
    if (loader != nullptr && trust_store::loadSystemRoots(loader)) {
      X509_STORE* store = SSL_CTX_get_cert_store(loader);
      if (store != nullptr && X509_STORE_up_ref(store) == 1) roots.store = store;
    }
    SSL_CTX_free(loader);
  }
  return roots.store;
}

}  // namespace

SSL_SESSION* takeSessionForResumption(ACE_SSL_Context* context) {
  SessionPool* pool = context && context->context() ? poolOf(context->context()) : nullptr;
  if (!pool || pool->sessions.empty()) return nullptr;
  SSL_SESSION* session = pool->sessions.back();
  // A TLS 1.3 ticket goes once: vsftpd and proftpd both refuse a second
  // resumption with it.
  if (SSL_SESSION_get_protocol_version(session) >= TLS1_3_VERSION) {
    pool->sessions.pop_back();
    return session;
  }
  SSL_SESSION_up_ref(session);
  return session;
}

bool hasSessionForResumption(ACE_SSL_Context* context) {
  SessionPool* pool = context && context->context() ? poolOf(context->context()) : nullptr;
  return pool && !pool->sessions.empty();
}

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
  // Without the roots every certificate shows as not verified; the
  // handshake itself goes on either way.
  if (X509_STORE* roots = systemRoots()) SSL_CTX_set1_cert_store(ctx, roots);
  // The handshake goes on with any certificate; the verification result is
  // shown to the user, who accepts or rejects the server.
  SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
  // The verdict the user relies on is the handshake's: a name counts only
  // in subjectAltName (no common-name fallback), and a wildcard only whole.
  X509_VERIFY_PARAM_set_hostflags(SSL_CTX_get0_param(ctx),
                                  X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS | X509_CHECK_FLAG_NEVER_CHECK_SUBJECT);
  // Client-side session cache, so TLS 1.3 tickets are kept with the session
  // and data connections can resume it.
  SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
  SSL_CTX_set_ex_data(ctx, poolIndex(), new SessionPool);
  SSL_CTX_sess_set_new_cb(ctx, keepNewSession);
  return context;
}
