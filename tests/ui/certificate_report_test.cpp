/*
 * Checks the text report made from a certificate and an OpenSSL verification result. The fixture
 * makes one self-signed certificate for its tests, runs real TLS handshakes with it and reports on
 * what the client side received. The last test builds a certificate in memory instead, to reach
 * attributes and characters that the first one lacks. In both, the report lists the subject's
 * attributes in their own order, then the two hashes, the issuer, the validity and, as its last
 * line, the verification result.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>

#include "tests/support/shell_command.h"
#include "tests/ui/tls_handshake.h"
#include "ui/CertificateReport.h"
#include "tests/support/temp_dir.h"

namespace {

using kestrel::test::MadeCertificate;
using kestrel::test::TlsHandshake;

// The report's form of openssl's "AB:CD:..." fingerprint.
std::string reportHash(const std::string& colonSeparated) {
  // "AB:CD" becomes "SHA1 Hash: AB CD ". The space at the end is part of the format, so each byte
  // takes exactly three characters.
  std::string text = "SHA1 Hash: ";
  for (char c : colonSeparated) text += c == ':' ? ' ' : c;
  return text + " ";
}

class CertificateReportTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sTemp = std::make_unique<kestrel::test::TempDir>("kestrel-report");
    sDirectory = sTemp->path();
    sCertificate = kestrel::test::makeSelfSigned(sDirectory, "/CN=localhost/O=Kestrel Test/C=DE");
  }
  // Ends the directory object's life with the suite and not at program exit, when the order of
  // static destruction would matter.
  static void TearDownTestSuite() { sTemp.reset(); }

  static CertificateReport reportOf(const TlsHandshake& tls) {
    // The get1 call returns a reference that the caller has to free, which the deleter does after
    // the report is built. The verification result belongs to the session and not to the
    // certificate, so it is passed separately.
    std::unique_ptr<X509, decltype(&X509_free)> peer(SSL_get1_peer_certificate(tls.client()), X509_free);
    return buildCertificateReport(peer.get(), SSL_get_verify_result(tls.client()));
  }

  static std::unique_ptr<kestrel::test::TempDir> sTemp;
  static std::string sDirectory;
  static MadeCertificate sCertificate;
};
std::unique_ptr<kestrel::test::TempDir> CertificateReportTest::sTemp;
std::string CertificateReportTest::sDirectory;
MadeCertificate CertificateReportTest::sCertificate;

TEST_F(CertificateReportTest, SelfSignedServerGivesTheFullReport) {
  // The empty path means no trust store. Verification fails, but the handshake still completes, so
  // the error is there to be reported.
  TlsHandshake tls(sCertificate, "", "localhost");
  ASSERT_TRUE(tls.completed());
  EXPECT_EQ(SSL_get_verify_result(tls.client()), X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT);
  CertificateReport report = reportOf(tls);
  std::vector<std::string> expected = {"Common Name: localhost", "Organization Name: Kestrel Test",
                                       "Country Name: DE", reportHash(sCertificate.sha1)};
  // Three subject lines, two hashes, the issuer, the validity and the verification result.
  ASSERT_EQ(report.lines.size(), 8u);
  EXPECT_EQ(std::vector<std::string>(report.lines.begin(), report.lines.begin() + 4), expected);
  // The expected fingerprint comes from the openssl program, so it does not depend on the code
  // under test.
  std::string sha256 = kestrel::test::runShell("openssl x509 -noout -fingerprint -sha256 -in " +
                                               kestrel::test::shellQuote(sCertificate.certPath)).output;
  // The program prints a label, "=" and the fingerprint. This drops everything up to the "=", and
  // the next line the line ending.
  sha256 = sha256.substr(sha256.find('=') + 1);
  sha256.erase(sha256.find_last_not_of("\r\n") + 1);
  EXPECT_EQ(report.sha256, sha256);
  // The helper writes the SHA1 label, so its first four characters are exchanged for "SHA256".
  EXPECT_EQ(report.lines[4], reportHash(sha256).replace(0, 4, "SHA256"));
  EXPECT_EQ(report.lines[5], "Issuer: CN = localhost, O = Kestrel Test, C = DE");
  // A match at position 0 makes this a prefix test. The dates depend on when the test runs, so
  // only the century is fixed.
  EXPECT_EQ(report.lines[6].rfind("Valid from: 20", 0), 0u);
  EXPECT_NE(report.lines[6].find(" UTC until 20"), std::string::npos);
  EXPECT_EQ(report.lines[7], "Certificate is selfsigned");
  EXPECT_EQ(report.subjectValues, (std::vector<std::string>{"localhost", "Kestrel Test", "DE"}));
}

// With the trust store and the expected name in place, the verification
// line tells whether the certificate belongs to the server asked for.
TEST_F(CertificateReportTest, VerificationLineFollowsTrustAndName) {
  // The certificate is its own trust anchor here, so only the name can fail. OpenSSL has separate
  // codes for the two kinds: 62 for a host name that does not match, 64 for an IP address.
  const struct {
    const char* host;
    const char* line;
  } cases[] = {
      {"localhost", "Verified"},
      {"otherhost", "Certificate wasn't successfully verified: 62"},
      {"127.0.0.1", "Certificate wasn't successfully verified: 64"},
  };
  for (const auto& c : cases) {
    TlsHandshake tls(sCertificate, sCertificate.certPath, c.host);
    ASSERT_TRUE(tls.completed()) << c.host;
    EXPECT_EQ(reportOf(tls).lines.back(), c.line) << c.host;
  }
}

TEST(CertificateReport, LabelsRepeatsUnknownAttributesAndControlCharacters) {
  std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
  // Points into the certificate, which keeps ownership, so the entries added below change its
  // subject directly.
  X509_NAME* name = X509_get_subject_name(cert.get());
  auto add = [&](int nid, const std::string& value) {
    // Position -1 with set 0 appends each value as an entry of its own, so the report's order can
    // be compared with the order of these calls.
    X509_NAME_add_entry_by_NID(name, nid, MBSTRING_ASC, reinterpret_cast<const unsigned char*>(value.data()),
                               static_cast<int>(value.size()), -1, 0);
  };
  add(NID_organizationalUnitName, "first");
  add(NID_organizationalUnitName, "second");
  add(NID_serialNumber, "42");
  add(NID_pkcs9_emailAddress, "ops@example.org");
  add(NID_localityName, "Berlin");
  add(NID_stateOrProvinceName, "BE");
  add(NID_commonName, "evil\nVerified");
  // Signed, so that the certificate can be encoded and digested.
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
  ASSERT_TRUE(key);
  // Copies the name as it is now, so it has to follow the last add. The issuer line below repeats
  // all seven entries.
  X509_set_issuer_name(cert.get(), name);
  X509_set_pubkey(cert.get(), key.get());
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600);
  // Signing comes last because the signature covers the fields set above. The result is the
  // signature's size, or 0 on failure.
  ASSERT_GT(X509_sign(cert.get(), key.get(), EVP_sha256()), 0);

  // There is no handshake here: the code 20 is simply handed in and has to come back in the last
  // line.
  CertificateReport report = buildCertificateReport(cert.get(), 20);
  // Seven subject entries and the same five closing lines as in a report from a handshake.
  ASSERT_EQ(report.lines.size(), 12u);
  EXPECT_EQ(report.lines[0], "Organizational Unit Name: first");
  EXPECT_EQ(report.lines[1], "Organizational Unit Name: second");
  // The serial number attribute has no label in the report, so its line starts with the colon, and
  // the value is still shown.
  EXPECT_EQ(report.lines[2], ": 42");
  EXPECT_EQ(report.lines[3], "Email Address: ops@example.org");
  EXPECT_EQ(report.lines[4], "Locality Name: Berlin");
  EXPECT_EQ(report.lines[5], "State or Province Name: BE");
  EXPECT_EQ(report.lines[6], "Common Name: evil?Verified");  // cannot forge a line
  EXPECT_EQ(report.lines[7].rfind("SHA1 Hash: ", 0), 0u);
  // A SHA-1 digest has 20 bytes of three characters each, 60 after the label; the SHA-256 line has
  // 32 bytes and so 96.
  EXPECT_EQ(report.lines[7].size(), std::string("SHA1 Hash: ").size() + 20 * 3);
  EXPECT_EQ(report.lines[8].size(), std::string("SHA256 Hash: ").size() + 32 * 3);
  EXPECT_EQ(report.lines[9], "Issuer: OU = first, OU = second, serialNumber = 42, emailAddress = ops@example.org, "
                             "L = Berlin, ST = BE, CN = evil\\0AVerified");  // escaped by OpenSSL
  EXPECT_EQ(report.lines[11], "Certificate wasn't successfully verified: 20");
}

}  // namespace
