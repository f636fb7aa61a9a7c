/*
 * Runs the openssl command to write a certificate and key to disk, and loads such a pair into the
 * server half of a TLS connection held inside one process. The constructor does everything in
 * order: contexts, SSL objects, joined BIOs, handshake. Setup errors checked here throw, while a
 * handshake that does not finish only leaves mCompleted false.
 */
#include "tests/ui/tls_handshake.h"

#include <openssl/err.h>

#include <stdexcept>

#include "tests/support/shell_command.h"
#include "ui/confirm_server_certificate.h"

namespace kestrel::test {

MadeCertificate makeSelfSigned(const std::string& directory, const std::string& subject) {
  MadeCertificate made{directory + "/cert.pem", directory + "/key.pem", ""};
  // -nodes leaves the key unencrypted, so loading it later asks for no passphrase.
  ShellResult result = runShell("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj " + shellQuote(subject) +
                                " -addext subjectAltName=DNS:localhost -keyout " + shellQuote(made.keyPath) +
                                " -out " + shellQuote(made.certPath) + " 2>/dev/null");
  if (result.exitCode != 0) throw std::runtime_error("openssl req failed");
  result = runShell("openssl x509 -noout -fingerprint -sha1 -in " + shellQuote(made.certPath));
  // The fingerprint follows a label and an equals sign: "sha1 Fingerprint=AB:CD\n" becomes "AB:CD"
  // once the line end is trimmed.
  size_t equals = result.output.find('=');
  if (result.exitCode != 0 || equals == std::string::npos) throw std::runtime_error("openssl x509 failed");
  made.sha1 = result.output.substr(equals + 1);
  while (!made.sha1.empty() && (made.sha1.back() == '\n' || made.sha1.back() == '\r')) made.sha1.pop_back();
  return made;
}

TlsHandshake::TlsHandshake(const MadeCertificate& server, const std::string& trustFile,
                           const std::string& expectedHost, int securityLevel) {
  mServerContext = SSL_CTX_new(TLS_server_method());
  mClientContext = SSL_CTX_new(TLS_client_method());
  // The server side serves whatever a test hands it, weak keys and SHA-1
  // signatures included; only the client's verdict is under test.
  SSL_CTX_set_security_level(mServerContext, 0);
  // Zero is a valid level, so only a negative value keeps the default.
  if (securityLevel >= 0) SSL_CTX_set_security_level(mClientContext, securityLevel);
  if (SSL_CTX_use_certificate_file(mServerContext, server.certPath.c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_use_PrivateKey_file(mServerContext, server.keyPath.c_str(), SSL_FILETYPE_PEM) != 1)
    throw std::runtime_error("server certificate not loaded");
  // The user decides, not the handshake: verification only records its result.
  SSL_CTX_set_verify(mClientContext, SSL_VERIFY_NONE, nullptr);
  if (!trustFile.empty() && SSL_CTX_load_verify_locations(mClientContext, trustFile.c_str(), nullptr) != 1)
    throw std::runtime_error("trust file not loaded");
  mClient = SSL_new(mClientContext);
  mServer = SSL_new(mServerContext);
  // Must precede the handshake, during which the certificate is verified.
  if (!expectedHost.empty() && !expectServerIdentity(mClient, expectedHost))
    throw std::runtime_error("expected host refused");
  BIO* clientEnd = nullptr;
  BIO* serverEnd = nullptr;
  BIO_new_bio_pair(&clientEnd, 0, &serverEnd, 0);
  // Each SSL takes ownership of its BIO, used for both reading and writing, so the destructor
  // frees no BIO itself.
  SSL_set_bio(mClient, clientEnd, clientEnd);
  SSL_set_bio(mServer, serverEnd, serverEnd);
  SSL_set_connect_state(mClient);
  SSL_set_accept_state(mServer);
  bool clientDone = false, serverDone = false;
  // Neither end can block on the in-memory pair: a call lacking the peer's data returns at once,
  // and the next round retries it. The limit of 100 ends a handshake that can never complete.
  for (int round = 0; round < 100 && !(clientDone && serverDone); ++round) {
    if (!clientDone) clientDone = SSL_do_handshake(mClient) == 1;
    if (!serverDone) serverDone = SSL_do_handshake(mServer) == 1;
  }
  mCompleted = clientDone && serverDone;
}

TlsHandshake::~TlsHandshake() {
  SSL_free(mClient);
  SSL_free(mServer);
  SSL_CTX_free(mClientContext);
  SSL_CTX_free(mServerContext);
}

}  // namespace kestrel::test
