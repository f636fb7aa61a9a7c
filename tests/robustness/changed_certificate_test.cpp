// The server's certificate changes between two connections: its files are
// replaced and proftpd is told to restart (SIGHUP), which makes it load the
// new certificate and go on listening on the same port. Without a display the plugin puts the report to the host as a
// yes/no request: the second question must show the new certificate,
// "no" must fail the connection before the login, "yes" must let it work.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <chrono>
#include <thread>
#include <filesystem>
#include <memory>
#include <string>

#include "tests/robustness/test_host.h"
#include "tests/robustness/test_profile.h"
#include "tests/support/real_ftp_server.h"
#include "tests/support/shell_command.h"
#include "tests/support/test_authority.h"

namespace kestrel::robust {
namespace {

using test::runShell;
using test::shellQuote;

// "AB:CD:..." as openssl prints it -> "AB CD ..." as the report shows it.
std::string reportForm(std::string fingerprint) {
  std::replace(fingerprint.begin(), fingerprint.end(), ':', ' ');
  return fingerprint;
}

std::string fingerprintOf(const std::string& certPath) {
  const test::ShellResult r =
      runShell("openssl x509 -noout -fingerprint -sha1 -in " + shellQuote(certPath) + " | sed 's/^.*=//'");
  std::string text = r.output;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// Puts the test certificate's files back as they were, whatever happens.
class CertificateFilesRestorer {
 public:
  explicit CertificateFilesRestorer(const test::TestCertificate& cert)
      : mCert(cert), mCertText(readFile(cert.certPath)), mKeyText(readFile(cert.keyPath)) {}
  ~CertificateFilesRestorer() {
    writeFile(mCert.certPath, mCertText);
    writeFile(mCert.keyPath, mKeyText);
  }

 private:
  const test::TestCertificate& mCert;
  std::string mCertText;
  std::string mKeyText;
};

// The fingerprint a new TLS connection to the server is shown ("" while it
// cannot get one).
std::string servedFingerprint(int port) {
  const test::ShellResult r = runShell("timeout 10 openssl s_client -starttls ftp -connect 127.0.0.1:" +
                                       std::to_string(port) +
                                       " </dev/null 2>/dev/null | openssl x509 -noout -fingerprint -sha1 2>/dev/null"
                                       " | sed 's/^.*=//'");
  std::string text = r.output;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

std::vector<HostRequest> certificateQuestions(const TestHost& host) {
  std::vector<HostRequest> questions;
  for (const HostRequest& r : host.requests())
    if (r.type == host::kRequestMsgYesNo) questions.push_back(r);
  return questions;
}

TEST(ChangedCertificate, TheQuestionShowsTheNewCertificateAndTheAnswerDecides) {
  test::RealFtpServerOptions options;
  options.kind = test::FtpServerKind::Proftpd;
  options.security = test::FtpSecurity::ExplicitTlsSecureData;
  test::RealFtpServer server(options);
  server.putFile("dir/f.txt", "f");
  const test::TestCertificate& cert = server.certificate();
  CertificateFilesRestorer restorer(cert);
  const std::string oldPrint = reportForm(fingerprintOf(cert.certPath));
  ASSERT_FALSE(oldPrint.empty());

  TestProfile profile({{"A", server.port(), AUTH_TLS_SECURE, server.user(), server.password()}});
  TestHost host(KESTREL_BINARY_DIR "/kestrel.wfx");
  ASSERT_TRUE(host.loaded()) << host.error();
  host.start();

  host.setAnswers(true, "");
  ASSERT_TRUE(host.list("/A/dir").ok) << host.dump();
  ASSERT_EQ(certificateQuestions(host).size(), 1u);
  EXPECT_NE(certificateQuestions(host)[0].text.find(oldPrint), std::string::npos)
      << certificateQuestions(host)[0].text;
  host.disconnect("/A");

  // A new key and certificate, same name, in the files the server reads.
  const std::string fresh = profile.root() + "/tmp/fresh";
  ASSERT_EQ(runShell("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost -keyout " +
                     shellQuote(fresh + ".key") + " -out " + shellQuote(fresh + ".pem") + " 2>/dev/null")
                .exitCode,
            0);
  writeFile(cert.keyPath, readFile(fresh + ".key"));
  writeFile(cert.certPath, readFile(fresh + ".pem"));
  const std::string newPrint = reportForm(fingerprintOf(cert.certPath));
  ASSERT_NE(newPrint, oldPrint);
  ASSERT_EQ(::kill(server.pid(), SIGHUP), 0);
  for (int i = 0; i < 100 && server.readLog().find("received SIGHUP") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // The log line comes before the new configuration is in place: wait until
  // a new connection is shown the new certificate.
  const std::string newServed = fingerprintOf(cert.certPath);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (servedFingerprint(server.port()) != newServed && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(servedFingerprint(server.port()), newServed) << "the server did not take the new certificate";

  // Rejected: the connection fails, the login never starts.
  host.clear();
  host.setAnswers(false, "");
  EXPECT_FALSE(host.list("/A/dir").ok);
  std::vector<HostRequest> asked = certificateQuestions(host);
  ASSERT_EQ(asked.size(), 1u) << host.dump();
  EXPECT_NE(asked[0].text.find(newPrint), std::string::npos) << asked[0].text;
  EXPECT_EQ(asked[0].text.find(oldPrint), std::string::npos);
  EXPECT_TRUE(host.logged("rejected by the user")) << host.dump();
  EXPECT_TRUE(host.logged("", host::kMsgImportantError)) << host.dump();
  EXPECT_FALSE(host.logged("PASS")) << host.dump();

  // Accepted: the same certificate again, and now it works.
  host.clear();
  host.setAnswers(true, "");
  TestHost::Listing listing = host.list("/A/dir");
  EXPECT_TRUE(listing.ok) << host.dump();
  EXPECT_EQ(listing.names, std::vector<std::string>{"f.txt"});
  asked = certificateQuestions(host);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_NE(asked[0].text.find(newPrint), std::string::npos) << asked[0].text;
}

// Stands in for the dialog helper: a script that gives one answer.
std::string fakeHelper(const std::string& directory, const std::string& name, const std::string& body) {
  const std::string path = directory + "/" + name;
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  chmod(path.c_str(), 0755);
  return path;
}

void useHelper(const std::string& path) {
  setenv("DISPLAY", ":4242", 1);  // named, never opened: the stand-ins do not look
  setenv("KESTREL_DIALOG", path.c_str(), 1);
}

void noDialog() {
  unsetenv("DISPLAY");
  unsetenv("KESTREL_DIALOG");
}

std::string sha256Form(std::string fingerprint) { return reportForm(fingerprint) + " "; }

// "Always trust" in one plugin lifetime; in the next, no question for that
// server; then the server's certificate is replaced and the question comes
// back as a warning that names both fingerprints.
TEST(ChangedCertificate, AlwaysTrustHoldsAcrossLoadsUntilTheServerPresentsAnother) {
  test::RealFtpServerOptions options;
  options.security = test::FtpSecurity::ExplicitTlsSecureData;
  test::RealFtpServer server(options);
  server.putFile("dir/f.txt", "f");
  const test::TestCertificate& cert = server.certificate();
  CertificateFilesRestorer restorer(cert);
  TestProfile profile({{"A", server.port(), AUTH_TLS_SECURE, server.user(), server.password()},
                       {"B", server.port(), AUTH_TLS_SECURE, server.user(), server.password()}});
  const std::string trustFile = std::string(getenv("USERPROFILE")) + "/kestrel_trusted_certificates.txt";
  const std::string oldSha256 =
      runShell("openssl x509 -noout -fingerprint -sha256 -in " + shellQuote(cert.certPath) + " | sed 's/^.*=//'").output;
  ASSERT_GT(oldSha256.size(), 90u);

  useHelper(fakeHelper(profile.root(), "always",
                       "cat >/dev/null; printf 'kestrel-dialog 1\\n1\\nresult 6\\nalways\\nend 0\\n\\n'"));
  {
    TestHost host(KESTREL_BINARY_DIR "/kestrel.wfx");
    ASSERT_TRUE(host.loaded()) << host.error();
    host.start();
    ASSERT_TRUE(host.list("/A/dir").ok) << host.dump();
    EXPECT_TRUE(host.requests().empty());
  }
  struct stat info;
  ASSERT_EQ(stat(trustFile.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_NE(readFile(trustFile).find("127.0.0.1 " + std::to_string(server.port()) + " " + oldSha256),
            std::string::npos)
      << readFile(trustFile);

  // The next lifetime: a helper that would refuse, so any question fails the test.
  useHelper(fakeHelper(profile.root(), "refuse", "cat >/dev/null; exit 3"));
  TestHost host(KESTREL_BINARY_DIR "/kestrel.wfx");
  ASSERT_TRUE(host.loaded()) << host.error();
  host.start();
  for (const char* path : {"/A/dir", "/B/dir"}) {
    host.clear();
    TestHost::Listing listing = host.list(path);
    EXPECT_TRUE(listing.ok) << path << host.dump();
    EXPECT_EQ(listing.names, std::vector<std::string>{"f.txt"});
    EXPECT_TRUE(host.logged("was trusted earlier")) << host.dump();
    EXPECT_FALSE(host.logged("exited with status")) << host.dump();
  }
  host.disconnect("/B");

  // vsftpd reads its certificate when it starts: restarted on the same port,
  // it presents the new one.
  const std::string fresh = profile.root() + "/tmp/fresh";
  ASSERT_EQ(runShell("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost -keyout " +
                     shellQuote(fresh + ".key") + " -out " + shellQuote(fresh + ".pem") + " 2>/dev/null")
                .exitCode,
            0);
  writeFile(cert.keyPath, readFile(fresh + ".key"));
  writeFile(cert.certPath, readFile(fresh + ".pem"));
  const std::string newSha256 =
      runShell("openssl x509 -noout -fingerprint -sha256 -in " + shellQuote(cert.certPath) + " | sed 's/^.*=//'").output;
  const std::string stored = readFile(trustFile);
  host.disconnect("/A");
  server.restart();

  noDialog();
  host.clear();
  host.setAnswers(false, "");
  EXPECT_FALSE(host.list("/A/dir").ok);
  std::vector<HostRequest> asked = certificateQuestions(host);
  ASSERT_EQ(asked.size(), 1u) << host.dump();
  EXPECT_EQ(asked[0].text.rfind("The server's certificate has changed since you trusted it\n", 0), 0u) << asked[0].text;
  EXPECT_NE(asked[0].text.find("Trusted before: SHA256 " + sha256Form(oldSha256.substr(0, oldSha256.size() - 1))),
            std::string::npos)
      << asked[0].text;
  EXPECT_NE(asked[0].text.find("Presented now: SHA256 " + sha256Form(newSha256.substr(0, newSha256.size() - 1))),
            std::string::npos)
      << asked[0].text;
  EXPECT_TRUE(host.logged("rejected by the user")) << host.dump();
  EXPECT_FALSE(host.logged("PASS")) << host.dump();
  EXPECT_EQ(readFile(trustFile), stored);
}

// A certificate from an authority the trust store holds (SSL_CERT_FILE),
// issued for the address the connection uses: no question at all.
TEST(ChangedCertificate, ACertificateFromATrustedAuthorityPassesWithoutAQuestion) {
  test::RealFtpServerOptions options;
  options.security = test::FtpSecurity::ExplicitTlsSecureData;
  test::RealFtpServer server(options);
  server.putFile("dir/f.txt", "f");
  const test::TestCertificate& cert = server.certificate();
  CertificateFilesRestorer restorer(cert);
  TestProfile profile({{"A", server.port(), AUTH_TLS_SECURE, server.user(), server.password()}});
  test::TestAuthority authority(profile.root());
  test::CertificateFields fields;
  fields.dnsNames = {};
  fields.ipAddresses = {"127.0.0.1"};
  const test::IssuedCertificate issued = authority.issue("server", fields);
  writeFile(cert.keyPath, readFile(issued.keyPath));
  writeFile(cert.certPath, readFile(issued.certPath));
  server.restart();
  setenv("SSL_CERT_FILE", authority.certPath().c_str(), 1);
  noDialog();

  TestHost host(KESTREL_BINARY_DIR "/kestrel.wfx");
  ASSERT_TRUE(host.loaded()) << host.error();
  host.start();
  host.setAnswers(false, "");
  TestHost::Listing listing = host.list("/A/dir");
  unsetenv("SSL_CERT_FILE");
  EXPECT_TRUE(listing.ok) << host.dump() << server.readLog();
  EXPECT_EQ(listing.names, std::vector<std::string>{"f.txt"});
  EXPECT_TRUE(certificateQuestions(host).empty()) << host.dump();
  EXPECT_TRUE(host.logged("Verify code: 0")) << host.dump();
  EXPECT_TRUE(host.logged("is trusted")) << host.dump();
}

// Certificates from a trusted authority that OpenSSL refuses all the same:
// the question comes, "no" ends the connection before the login. The server
// is started with OpenSSL's lowest security level, so that it serves them.
TEST(ChangedCertificate, ACertificateOpenSslRefusesIsAQuestionThoughItsAuthorityIsTrusted) {
  test::RealFtpServerOptions options;
  options.security = test::FtpSecurity::ExplicitTlsSecureData;
  test::RealFtpServer server(options);
  server.putFile("dir/f.txt", "f");
  const test::TestCertificate& cert = server.certificate();
  CertificateFilesRestorer restorer(cert);
  TestProfile profile({{"A", server.port(), AUTH_TLS_SECURE, server.user(), server.password(), "localhost"}});
  const std::string serverConf = profile.root() + "/openssl-server.cnf";
  writeFile(serverConf,
            "openssl_conf = init\n[init]\nssl_conf = ssl\n[ssl]\nsystem_default = lowest\n"
            "[lowest]\nCipherString = DEFAULT:@SECLEVEL=0\n");
  test::TestAuthority sha1Authority(profile.root(), "sha1authority", "SHA1");
  test::TestAuthority authority(profile.root(), "authority");
  const std::string bundle = profile.root() + "/authorities.pem";
  writeFile(bundle, readFile(sha1Authority.certPath()) + readFile(authority.certPath()));
  test::CertificateFields sha1;
  sha1.signatureDigest = "SHA1";
  test::CertificateFields rsa1024;
  rsa1024.rsaBits = 1024;
  test::CertificateFields commonNameOnly;
  commonNameOnly.dnsNames = {};
  const struct {
    const char* what;
    test::IssuedCertificate issued;
    const char* code;
    const char* problem;
  } cases[] = {
      {"SHA-1 chain", sha1Authority.issue("sha1", sha1), "Verify code: 68", "Problem: signed with a weak algorithm (SHA1)"},
      {"1024-bit RSA key", authority.issue("rsa1024", rsa1024), "Verify code: 66", "Problem: has a weak key (1024-bit RSA)"},
      {"no subjectAltName", authority.issue("cnonly", commonNameOnly), "Verify code: 62",
       "Problem: names localhost only as its common name, not in subjectAltName"},
  };
  setenv("SSL_CERT_FILE", bundle.c_str(), 1);
  noDialog();
  for (const auto& c : cases) {
    writeFile(cert.keyPath, readFile(c.issued.keyPath));
    writeFile(cert.certPath, readFile(c.issued.certPath));
    setenv("OPENSSL_CONF", serverConf.c_str(), 1);
    server.restart();
    unsetenv("OPENSSL_CONF");

    TestHost host(KESTREL_BINARY_DIR "/kestrel.wfx");
    ASSERT_TRUE(host.loaded()) << host.error();
    host.start();
    host.setAnswers(false, "");
    EXPECT_FALSE(host.list("/A/dir").ok) << c.what << host.dump();
    const std::vector<HostRequest> asked = certificateQuestions(host);
    ASSERT_EQ(asked.size(), 1u) << c.what << host.dump() << server.readLog();
    EXPECT_NE(asked[0].text.find(c.problem), std::string::npos) << c.what << ":\n" << asked[0].text;
    EXPECT_TRUE(host.logged(c.code)) << c.what << host.dump();
    EXPECT_FALSE(host.logged("Verify code: 0")) << c.what << host.dump();
    EXPECT_FALSE(host.logged("is trusted")) << c.what << host.dump();
    EXPECT_FALSE(host.logged("PASS")) << c.what << host.dump();
  }
  unsetenv("SSL_CERT_FILE");
}

}  // namespace
}  // namespace kestrel::robust
