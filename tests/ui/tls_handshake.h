// Certificates made with the openssl command, and a TLS handshake between a
// client and a server in memory, so the client's SSL holds a real peer
// certificate and verification result.
#pragma once

#include <openssl/ssl.h>

#include <string>

namespace kestrel::test {

struct MadeCertificate {
  std::string certPath;
  std::string keyPath;
  std::string sha1;  // "AB:CD:..." as openssl prints it
};

// A self-signed certificate for `subject` (openssl -subj form) with
// localhost as its DNS name, made in `directory`.
MadeCertificate makeSelfSigned(const std::string& directory, const std::string& subject);

class TlsHandshake {
 public:
  // trustFile: a PEM file the client trusts ("" for none); expectedHost: the
  // name the client checks the certificate against ("" for none);
  // securityLevel: the client's, or -1 for OpenSSL's default.
  TlsHandshake(const MadeCertificate& server, const std::string& trustFile, const std::string& expectedHost,
               int securityLevel = -1);
  ~TlsHandshake();
  TlsHandshake(const TlsHandshake&) = delete;
  TlsHandshake& operator=(const TlsHandshake&) = delete;

  bool completed() const { return mCompleted; }
  SSL* client() const { return mClient; }

 private:
  SSL_CTX* mClientContext = nullptr;
  SSL_CTX* mServerContext = nullptr;
  SSL* mClient = nullptr;
  SSL* mServer = nullptr;
  bool mCompleted = false;
};

}  // namespace kestrel::test
