/*
 * Makes self-signed RSA certificates with the openssl command and keeps them for the life of the
 * process. Each accessor has its own static holder and once flag, so the two certificates have
 * separate folders and keys. The first call runs generate(), and later ones return the same
 * object. If generate() throws, std::call_once leaves the flag unset and the next call tries
 * again.
 */
#include "tests/support/test_certificate.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include "tests/support/shell_command.h"
#include "tests/support/temp_dir.h"

namespace kestrel::test {
namespace {

// Owns the directory of the certificate; removing it at exit keeps /tmp clean
// across many test runs.
struct CertificateHolder {
  TestCertificate certificate;
  std::unique_ptr<TempDir> folder;
  std::string dir;
};

std::string readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// On a second try the new folder replaces the one left by the failed try, which is removed with
// its contents.
void generate(CertificateHolder& holder) {
  // The servers read the files after switching to the test user in some
  // configurations, so the folder must be traversable.
  holder.folder = std::make_unique<TempDir>("kestrel-cert", 0755);
  holder.dir = holder.folder->path();

  TestCertificate& cert = holder.certificate;
  cert.certPath = holder.dir + "/cert.pem";
  cert.keyPath = holder.dir + "/key.pem";
  cert.combinedPath = holder.dir + "/key-and-cert.pem";
  // The paths are quoted because the temporary folder's name may hold spaces or other characters
  // the shell would interpret.
  ShellResult made = runShell(
      "openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -subj /CN=localhost"
      " -addext subjectAltName=DNS:localhost,IP:127.0.0.1 -keyout " + shellQuote(cert.keyPath) + " -out " + shellQuote(cert.certPath) +
      " 2>/dev/null");
  if (made.exitCode != 0) throw std::runtime_error("openssl req failed to make the test certificate");

  // The unnamed stream is closed at the end of this statement, so the combined file is complete
  // before anyone reads it.
  std::ofstream(cert.combinedPath, std::ios::binary)
      << readWhole(cert.keyPath) << readWhole(cert.certPath);
  // The folder is open to other users, so the two files holding the private key are narrowed to
  // their owner.
  chmod(cert.keyPath.c_str(), 0600);
  chmod(cert.combinedPath.c_str(), 0600);

  ShellResult fingerprint =
      runShell("openssl x509 -noout -fingerprint -sha1 -in " + shellQuote(cert.certPath));
  // "SHA1 Fingerprint=AB:CD:...\n"
  std::string::size_type equals = fingerprint.output.find('=');
  if (fingerprint.exitCode != 0 || equals == std::string::npos)
    throw std::runtime_error("openssl x509 failed to print the test certificate's fingerprint");
  // Keeps what follows the first '=', so "SHA1 Fingerprint=AB:CD\n" becomes "AB:CD" once the line
  // end is stripped.
  std::string value = fingerprint.output.substr(equals + 1);
  while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.pop_back();
  cert.sha1Fingerprint = value;
}

}  // namespace

const TestCertificate& testCertificate() {
  static CertificateHolder holder;
  static std::once_flag once;
  std::call_once(once, [] { generate(holder); });
  return holder.certificate;
}

const TestCertificate& otherTestCertificate() {
  static CertificateHolder holder;
  static std::once_flag once;
  std::call_once(once, [] { generate(holder); });
  return holder.certificate;
}

}  // namespace kestrel::test
