// A self-signed certificate (CN=localhost, with localhost and 127.0.0.1 in its
// subjectAltName, where the name check looks) shared by every server fixture of
// one test process. It is made with the openssl command the first time it is
// asked for and removed when the process exits.
#pragma once

#include <string>

namespace kestrel::test {

struct TestCertificate {
  std::string certPath;      // PEM certificate
  std::string keyPath;       // PEM private key (RSA 2048, unencrypted)
  std::string combinedPath;  // key followed by certificate, for pure-ftpd
  // SHA-1 of the DER certificate, upper-case hex pairs joined by ':'
  // ("AB:CD:..."), as `openssl x509 -fingerprint -sha1` prints it.
  std::string sha1Fingerprint;
};

// Generates the certificate on first use (thread-safe) and returns the same
// object for the rest of the process. Throws std::runtime_error when openssl
// fails. The reference stays valid until the process exits.
const TestCertificate& testCertificate();
// A second certificate with the same name (CN=localhost) and its own key:
// what a machine in the middle would present.
const TestCertificate& otherTestCertificate();

}  // namespace kestrel::test
