// Apart from the connection records: OpenSSL's SSL type and the security
// type SSL cannot meet in one file.
#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include "platform/trust_store.h"

namespace {

TEST(TrustStore, RootsComeFromTheSystemStore) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  ASSERT_NE(ctx, nullptr);
  EXPECT_TRUE(trust_store::loadSystemRoots(ctx));
  EXPECT_GT(sk_X509_OBJECT_num(X509_STORE_get0_objects(SSL_CTX_get_cert_store(ctx))), 0);
  SSL_CTX_free(ctx);
}

}  // namespace
