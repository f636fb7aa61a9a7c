/*
 * Builds X.509 certificates and keys with OpenSSL and writes them out as PEM files. A certificate
 * goes through the same stages whoever signs it: a fresh key, an unsigned certificate around it,
 * the issuer's name, the extensions, the signature, and last the files and the fingerprint. The
 * constructor keeps a CA key and certificate in the object, and issue() borrows both to sign;
 * selfSigned() needs no object, since the new key signs its own certificate. The signature covers
 * names and extensions, so whatever changes a certificate has to happen before X509_sign. A step
 * that fails its check() ends in std::runtime_error.
 */
#include "tests/support/test_authority.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <stdexcept>

namespace kestrel::test {
namespace {

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

// The caller owns the key and frees it with EVP_PKEY_free. Zero bits selects the elliptic curve;
// 2048, say, gives an RSA key of that length.
EVP_PKEY* newKey(int rsaBits = 0) {
  EVP_PKEY* key = rsaBits ? EVP_RSA_gen(static_cast<unsigned>(rsaBits)) : EVP_EC_gen("P-256");
  check(key != nullptr, "no key");
  return key;
}

// `value` is in the syntax of OpenSSL's configuration files. The context names both certificates
// because some values are computed from them: "hash" digests the public key of `cert`, and
// "keyid:always" copies the key identifier of `issuer`.
void addExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
  check(extension != nullptr, "bad extension");
  X509_add_ext(cert, extension, -1);
  // X509_add_ext stores a copy, so this one is still ours to free.
  X509_EXTENSION_free(extension);
}

// A certificate for `key` named `commonName`, valid over the given days,
// not yet signed.
X509* newCertificate(EVP_PKEY* key, const std::string& commonName, long fromDays, long toDays, long serial) {
  X509* cert = X509_new();
  check(cert != nullptr, "no certificate");
  // Versions count from zero: 2 means X.509 v3, the version that may carry extensions.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
  // Days become seconds relative to now: -1 gives a start 86400 seconds ago, 30 an end 2592000
  // seconds ahead.
  X509_gmtime_adj(X509_getm_notBefore(cert), fromDays * 86400);
  X509_gmtime_adj(X509_getm_notAfter(cert), toDays * 86400);
  X509_set_pubkey(cert, key);
  // This pointer leads into the certificate itself, so the entries added below need no setter
  // afterwards and the name must not be freed.
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_NID(name, NID_commonName, MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
  X509_NAME_add_entry_by_NID(name, NID_organizationName, MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>("Kestrel Test"), -1, -1, 0);
  return cert;
}

void addServerNames(X509* cert, X509* issuer, const CertificateFields& fields) {
  std::string names;
  for (const std::string& dns : fields.dnsNames) names += (names.empty() ? "DNS:" : ",DNS:") + dns;
  for (const std::string& ip : fields.ipAddresses) names += (names.empty() ? "IP:" : ",IP:") + ip;
  if (!names.empty()) addExtension(cert, issuer, NID_subject_alt_name, names);
  addExtension(cert, issuer, NID_basic_constraints, "critical,CA:FALSE");
  addExtension(cert, issuer, NID_ext_key_usage, "serverAuth");
}

// Writes the certificate when `cert` is set and otherwise the key, unencrypted because no cipher
// is passed. The result is held until the file is closed, so a failed write does not leave it open
// when check() throws.
void writePem(const std::string& path, X509* cert, EVP_PKEY* key) {
  FILE* file = std::fopen(path.c_str(), "w");
  check(file != nullptr, "cannot write a file");
  bool ok = cert ? PEM_write_X509(file, cert) == 1 : PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  std::fclose(file);
  check(ok, "cannot write PEM");
}

// The digest includes the signature, so the certificate must be signed first. The 32 bytes become
// 95 characters, 64 digits and 31 colons; `pair` has room for ":AB" and its NUL.
std::string sha256Of(X509* cert) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  X509_digest(cert, EVP_sha256(), digest, &length);
  std::string text;
  char pair[4];
  for (unsigned i = 0; i < length; ++i) {
    std::snprintf(pair, sizeof pair, i ? ":%02X" : "%02X", digest[i]);
    text += pair;
  }
  return text;
}

// The first serial is 1001. One counter serves the whole process, so two authorities with the same
// name do not issue the same number.
long nextSerial() {
  static long serial = 1000;
  return ++serial;
}

// Takes over a signed `cert` and its `key`: both are freed once written, and the caller must not
// use them again.
IssuedCertificate finish(const std::string& directory, const std::string& stem, X509* cert, EVP_PKEY* key) {
  IssuedCertificate made{directory + "/" + stem + ".pem", directory + "/" + stem + ".key", sha256Of(cert)};
  writePem(made.certPath, cert, nullptr);
  writePem(made.keyPath, nullptr, key);
  X509_free(cert);
  EVP_PKEY_free(key);
  return made;
}

// An unknown name stops here, before a null digest can reach X509_sign.
const EVP_MD* digestNamed(const std::string& name) {
  const EVP_MD* digest = EVP_get_digestbyname(name.c_str());
  check(digest != nullptr, "unknown digest");
  return digest;
}

}  // namespace

TestAuthority::TestAuthority(const std::string& directory, const std::string& stem,
                             const std::string& signatureDigest)
    : mDirectory(directory), mCertPath(directory + "/" + stem + ".pem") {
  mKey = newKey();
  mCert = newCertificate(mKey, "Kestrel Test Authority", -1, 365, nextSerial());
  // Issuer and subject are the same name, which makes this a root certificate.
  X509_set_issuer_name(mCert, X509_get_subject_name(mCert));
  addExtension(mCert, mCert, NID_basic_constraints, "critical,CA:TRUE");
  addExtension(mCert, mCert, NID_key_usage, "critical,keyCertSign,cRLSign");
  // issue() depends on this identifier: its "keyid:always" extension copies it from here and fails
  // when the issuer has none.
  addExtension(mCert, mCert, NID_subject_key_identifier, "hash");
  check(X509_sign(mCert, mKey, digestNamed(signatureDigest)) > 0, "cannot sign");
  writePem(mCertPath, mCert, nullptr);
}

TestAuthority::~TestAuthority() {
  X509_free(mCert);
  EVP_PKEY_free(mKey);
}

IssuedCertificate TestAuthority::issue(const std::string& stem, const CertificateFields& fields) const {
  EVP_PKEY* key = newKey(fields.rsaBits);
  X509* cert = newCertificate(key, fields.commonName, fields.validFromDays, fields.validToDays, nextSerial());
  X509_set_issuer_name(cert, X509_get_subject_name(mCert));
  addServerNames(cert, mCert, fields);
  addExtension(cert, mCert, NID_authority_key_identifier, "keyid:always");
  check(X509_sign(cert, mKey, digestNamed(fields.signatureDigest)) > 0, "cannot sign");
  return finish(mDirectory, stem, cert, key);
}

IssuedCertificate TestAuthority::selfSigned(const std::string& directory, const std::string& stem,
                                            const CertificateFields& fields) {
  EVP_PKEY* key = newKey(fields.rsaBits);
  X509* cert = newCertificate(key, fields.commonName, fields.validFromDays, fields.validToDays, nextSerial());
  X509_set_issuer_name(cert, X509_get_subject_name(cert));
  // The certificate stands in as its own issuer, and no authority key identifier is added, since
  // there is no separate authority to point to.
  addServerNames(cert, cert, fields);
  check(X509_sign(cert, key, digestNamed(fields.signatureDigest)) > 0, "cannot sign");
  return finish(directory, stem, cert, key);
}

}  // namespace kestrel::test
