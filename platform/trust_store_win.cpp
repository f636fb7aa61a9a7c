#include "platform/trust_store.h"

// Before any OpenSSL header: wincrypt.h defines names OpenSSL also uses.
#include <windows.h>
#include <wincrypt.h>

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstdlib>

namespace trust_store {
namespace {

int addRootStore(X509_STORE* store) {
  HCERTSTORE system = CertOpenSystemStoreW(0, L"ROOT");
  if (!system) return 0;
  int added = 0;
  PCCERT_CONTEXT entry = nullptr;
  while ((entry = CertEnumCertificatesInStore(system, entry)) != nullptr) {
    const unsigned char* der = entry->pbCertEncoded;
    X509* certificate = d2i_X509(nullptr, &der, static_cast<long>(entry->cbCertEncoded));
    if (!certificate) continue;
    // A root that is already in the store is not an error.
    if (X509_STORE_add_cert(store, certificate) == 1) ++added;
    X509_free(certificate);
  }
  CertCloseStore(system, 0);
  return added;
}

// The file and folder OpenSSL's variables name, read here explicitly: a
// statically linked OpenSSL's own default locations are folders that any
// user of the machine may create, so they are never consulted.
bool addNamedLocations(SSL_CTX* ctx) {
  const char* file = std::getenv("SSL_CERT_FILE");
  const char* dir = std::getenv("SSL_CERT_DIR");
  bool loaded = false;
  if (file && *file) loaded = SSL_CTX_load_verify_locations(ctx, file, nullptr) == 1 || loaded;
  if (dir && *dir) loaded = SSL_CTX_load_verify_locations(ctx, nullptr, dir) == 1 || loaded;
  return loaded;
}

}  // namespace

bool loadSystemRoots(SSL_CTX* ctx) {
  X509_STORE* store = SSL_CTX_get_cert_store(ctx);
  if (!store) return false;
  const int added = addRootStore(store);
  const bool named = addNamedLocations(ctx);
  return added > 0 || named;
}

}  // namespace trust_store
