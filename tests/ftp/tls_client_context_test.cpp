// The client context's trusted roots: loaded once, shared by every context.
#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <memory>

#include "ftp/tls_client_context.h"
#include "platform/trust_store.h"

namespace {

int objectsIn(X509_STORE* store) { return sk_X509_OBJECT_num(X509_STORE_get0_objects(store)); }

// What loading the roots into a context of one's own gives.
int freshlyLoadedRoots() {
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> scratch(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
  trust_store::loadSystemRoots(scratch.get());
  return objectsIn(SSL_CTX_get_cert_store(scratch.get()));
}

TEST(TlsClientContext, EveryContextSharesOneStoreOfTheSystemRoots) {
  auto first = newClientTlsContext();
  auto second = newClientTlsContext();
  ASSERT_TRUE(first && second);
  X509_STORE* store = SSL_CTX_get_cert_store(first->context());
  EXPECT_EQ(SSL_CTX_get_cert_store(second->context()), store);
  EXPECT_EQ(objectsIn(store), freshlyLoadedRoots());
}

// The shared store must outlive every context that used it: a store owned
// by the first context would be freed with it, under the next one.
TEST(TlsClientContext, StoreOutlivesTheContextsThatUsedIt) {
  const int expected = freshlyLoadedRoots();
  for (int round = 0; round < 3; ++round) {
    auto context = newClientTlsContext();
    ASSERT_TRUE(context);
    EXPECT_EQ(objectsIn(SSL_CTX_get_cert_store(context->context())), expected) << round;
  }
}

}  // namespace
