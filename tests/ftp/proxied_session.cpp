/*
 * Builds a session with its proxy already set, so the caller can connect at once, and turns a TLS
 * peer's certificate into text that a test can compare.
 */
#include "tests/ftp/proxied_session.h"

#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstdio>

#include "ftp/CFTPConnection.h"
#include "platform/process_reactor.h"

namespace kestrel::test {

std::unique_ptr<FtpSession> makeProxiedSession(CTCCallbacks* callbacks, CConnectionMetadata* record,
                                               const ProxySettings& proxy, ServerCertificateCheck check) {
  auto session = std::make_unique<CFTPConnection>(process_reactor::reactor(), callbacks, record, std::move(check));
  session->useProxy(proxy);
  return session;
}

// The SHA-1 fingerprint of the certificate the TLS peer presented, as
// TestCertificate writes it.
std::string peerFingerprint(ssl_st* ssl) {
  // This call hands over a reference of its own, hence the X509_free once the digest is taken.
  X509* certificate = SSL_get1_peer_certificate(ssl);
  if (certificate == nullptr) return std::string();
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  X509_digest(certificate, EVP_sha1(), digest, &length);
  X509_free(certificate);
  std::string text;
  // Room for a colon, two digits and the terminating null.
  char hex[4];
  for (unsigned int i = 0; i < length; ++i) {
    // Bytes 0A and FF become 0A:FF, with no colon in front.
    std::snprintf(hex, sizeof hex, i == 0 ? "%02X" : ":%02X", digest[i]);
    text += hex;
  }
  return text;
}

}  // namespace kestrel::test
