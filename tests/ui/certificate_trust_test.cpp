// Which certificates pass without a question, what the question says about
// the others, and how the user's decisions are remembered. The question goes
// to the host as a yes/no request (no display) or to a stand-in helper that
// answers "always"; the dialog itself is in certificate_on_screen_test.cpp.
#include <gtest/gtest.h>
#include <openssl/x509_vfy.h>
#include <sys/stat.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "base/CTCCallbacks.h"
#include "platform/host_abi.h"
#include "platform/private_file.h"
#include "tests/support/test_authority.h"
#include "tests/ui/helper_fixture.h"
#include "tests/ui/host_capture.h"
#include "tests/ui/tls_handshake.h"
#include "ui/TrustedCertificates.h"
#include "ui/confirm_server_certificate.h"
#include "ui/trusted_certificates_file.h"

namespace {

using kestrel::test::anyContains;
using kestrel::test::CertificateFields;
using kestrel::test::HostCapture;
using kestrel::test::IssuedCertificate;
using kestrel::test::TestAuthority;
using kestrel::test::TlsHandshake;

// Hands over file paths, not contents, so the files that issue() or selfSigned() made must still
// be there when the handshake runs.
kestrel::test::MadeCertificate served(const IssuedCertificate& c) { return {c.certPath, c.keyPath, ""}; }

// Read as bytes, so line ends are compared as they are on disk. A file that is missing or cannot
// be opened gives "", so a comparison with it fails in the test instead of throwing.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The report writes a fingerprint with spaces for colons and one more space at its end: "AB:CD"
// becomes "AB CD ". A search for this form therefore also checks that the last byte has its space.
std::string reportForm(const std::string& fingerprint) {
  std::string text;
  for (char c : fingerprint) text += c == ':' ? ' ' : c;
  return text + " ";
}

// The search goes on one character past each hit, so overlapping hits would count separately. The
// part searched for here, "\nProblem: ", cannot overlap itself, so the count is the number of such
// lines after the first line.
size_t occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

const char kAlwaysAnswer[] = "cat >/dev/null; printf 'kestrel-dialog 1\\n1\\nresult 6\\nalways\\nend 0\\n\\n'";

// Gives each test its own authority and the path of a trust file that does not exist yet. SetUp
// makes neither the file nor its "profile" directory, so tests that write the file themselves
// create the directory first, while the others also show that storing a decision creates what it
// needs.
class CertificateTrustTest : public kestrel::test::NoDisplayTest {
 protected:
  // The base class goes first, because the authority's files and the trust file's path are both
  // built from mDirectory. That is also why the authority is a pointer filled in here and not a
  // plain member.
  void SetUp() override {
    NoDisplayTest::SetUp();
    mAuthority = std::make_unique<TestAuthority>(mDirectory);
    mTrustFile = mDirectory + "/profile/" + trusted_certificates_file::kFileName;
  }

  // One handshake with `server` and the question about it for `who`.
  bool ask(const IssuedCertificate& server, const ServerIdentity& who, TrustedCertificates& trusted,
           bool trustAuthority = true) {
    // The handshake is expected to complete even with a certificate that fails verification. The
    // refusal comes afterwards, from confirmServerCertificate, which is what these tests examine.
    TlsHandshake tls(served(server), trustAuthority ? mAuthority->certPath() : "", who.host);
    EXPECT_TRUE(tls.completed());
    return confirmServerCertificate(tls.client(), who, trusted);
  }
  // The text of the only question asked since the last install().
  std::string onlyQuestion() const {
    // An EXPECT does not end the function, so with no request at all the next line still has to
    // avoid indexing an empty list.
    EXPECT_EQ(HostCapture::requests().size(), 1u);
    return HostCapture::requests().empty() ? std::string() : HostCapture::requests()[0].text;
  }

  std::unique_ptr<TestAuthority> mAuthority;
  std::string mTrustFile;
  // One port under three hosts. "localhost" is matched against the certificate's DNS names, the
  // other two against its IP addresses, so a certificate that fits one of them need not fit the
  // others.
  const ServerIdentity mLocal{"A", "localhost", 2121};
  const ServerIdentity mAddress{"A", "127.0.0.1", 2121};
  const ServerIdentity mIpv6Address{"A", "::1", 2121};
};

TEST_F(CertificateTrustTest, ACertificateTheAuthoritiesVouchForPassesWithoutAQuestion) {
  // The default fields name localhost. Clearing the DNS names leaves the IP address as the only
  // thing that can match, so these rows cannot pass by name.
  CertificateFields byAddress;
  byAddress.dnsNames = {};
  byAddress.ipAddresses = {"127.0.0.1"};
  CertificateFields byIpv6 = byAddress;
  byIpv6.ipAddresses = {"::1"};
  const struct {
    const char* what;
    IssuedCertificate server;
    ServerIdentity who;
  } cases[] = {
      {"name", mAuthority->issue("byname", CertificateFields{}), mLocal},
      {"address", mAuthority->issue("byaddress", byAddress), mAddress},
      {"IPv6 address", mAuthority->issue("byipv6", byIpv6), mIpv6Address},
  };
  for (const auto& c : cases) {
    HostCapture::install();
    // With "no" as the prepared answer, a question would end in a refusal. A true result therefore
    // cannot come from the user.
    HostCapture::answerYes() = false;
    TrustedCertificates trusted(mTrustFile);
    EXPECT_TRUE(ask(c.server, c.who, trusted)) << c.what;
    EXPECT_TRUE(HostCapture::requests().empty()) << c.what;
    std::vector<std::string> log = HostCapture::texts(host::kMsgDetails);
    // An ASSERT, because the next line indexes the log; a shorter log ends the test here.
    ASSERT_GE(log.size(), 4u) << c.what;
    EXPECT_EQ(log[0], "<<<<CERT INFO>>>>") << c.what;
    EXPECT_TRUE(anyContains(log, "Verify code: 0")) << c.what;
    EXPECT_TRUE(anyContains(log, "SHA256 Hash: " + reportForm(c.server.sha256))) << c.what;
    EXPECT_TRUE(anyContains(log, "is trusted")) << c.what;
  }
  // A pass on the authority's word is not a decision of the user, so nothing may be written for
  // it.
  EXPECT_FALSE(std::filesystem::exists(mTrustFile));
}

// Every reason is named, not only the first one OpenSSL met.
TEST_F(CertificateTrustTest, TheQuestionNamesEveryReasonTheCertificateIsNotTrusted) {
  CertificateFields evil;
  evil.commonName = "evil.example";
  evil.dnsNames = {"evil.example"};
  CertificateFields expired;
  // Validity is given in days from now, negative for the past: this one began 30 days ago and
  // ended 2 days ago. The "early" one begins only in 3 days.
  expired.validFromDays = -30;
  expired.validToDays = -2;
  CertificateFields early;
  early.validFromDays = 3;
  CertificateFields otherIpv6;
  otherIpv6.dnsNames = {};
  // The expected text shows how addresses are shortened. In fe80::1:0:0:2 the run of three zero
  // groups is folded and the run of two is spelled out. In 2001:db8:0:0:1:0:0:1 both runs have two
  // groups and the first is folded, giving 2001:db8::1:0:0:1. The IPv4 address stays dotted.
  otherIpv6.ipAddresses = {"fe80::1:0:0:2", "2001:db8:0:0:1:0:0:1", "127.0.0.1"};
  // Starts from the wrong name and adds the expired dates. Issued as self-signed, it has three
  // independent faults, and one verify code could name only one of them.
  CertificateFields everything = evil;
  everything.validFromDays = -30;
  everything.validToDays = -2;
  const struct {
    const char* what;
    IssuedCertificate server;
    bool authorityTrusted;
    ServerIdentity who;
    std::vector<std::string> problems;
  } cases[] = {
      {"wrong name", mAuthority->issue("evil", evil), true, mAddress,
       {"Problem: issued for evil.example, not for 127.0.0.1"}},
      {"another IPv6 address", mAuthority->issue("otheripv6", otherIpv6), true, mIpv6Address,
       {"Problem: issued for fe80::1:0:0:2, 2001:db8::1:0:0:1, 127.0.0.1, not for ::1"}},
      {"a name for an IPv6 address", mAuthority->issue("nameforipv6", CertificateFields{}), true, mIpv6Address,
       {"Problem: issued for localhost, not for ::1"}},
      {"expired", mAuthority->issue("expired", expired), true, mLocal, {"Problem: expired on "}},
      {"not yet valid", mAuthority->issue("early", early), true, mLocal, {"Problem: not yet valid (valid from "}},
      {"unknown authority", mAuthority->issue("stranger", CertificateFields{}), false, mAddress,
       {"Problem: issued by an authority that is not trusted", "Problem: issued for localhost, not for 127.0.0.1"}},
      {"self-signed, expired, wrong name", TestAuthority::selfSigned(mDirectory, "all", everything), true, mAddress,
       {"Problem: self-signed", "Problem: expired on ", "Problem: issued for evil.example, not for 127.0.0.1"}},
  };
  for (const auto& c : cases) {
    HostCapture::install();
    HostCapture::answerYes() = false;
    TrustedCertificates trusted(mTrustFile);
    EXPECT_FALSE(ask(c.server, c.who, trusted, c.authorityTrusted)) << c.what;
    const std::string text = onlyQuestion();
    for (const std::string& problem : c.problems)
      EXPECT_NE(text.find("\n" + problem), std::string::npos) << c.what << ": " << problem << " in\n" << text;
    // The loop above finds each expected reason at the start of a line; the count makes sure there
    // is no further one. A valid certificate for the wrong name must not also be called expired,
    // for example.
    EXPECT_EQ(occurrences(text, "\nProblem: "), c.problems.size()) << c.what << ":\n" << text;
    for (const char* line : {"SHA1 Hash: ", "SHA256 Hash: ", "Issuer: ", "Valid from: "})
      EXPECT_NE(text.find(std::string("\n") + line), std::string::npos) << c.what << ": " << line;
    EXPECT_TRUE(anyContains(HostCapture::texts(host::kMsgDetails), c.problems[0])) << c.what;
  }
}

// OpenSSL's verdict at the client's security level decides, whatever its
// code; only the user's yes lets such a certificate in.
TEST_F(CertificateTrustTest, ACertificateOpenSslRefusesIsAQuestionWhateverTheCode) {
  // The SHA-1 rows need an authority of their own, and its certificate is the one the client is
  // told to trust. The chain is thus anchored, and only the digest is left to object to.
  const TestAuthority sha1Authority(mDirectory, "sha1authority", "SHA1");
  CertificateFields sha1;
  sha1.signatureDigest = "SHA1";
  CertificateFields rsa1024;
  rsa1024.rsaBits = 1024;
  CertificateFields commonNameOnly;
  commonNameOnly.dnsNames = {};
  const struct {
    const char* what;
    IssuedCertificate server;
    std::string authority;
    // The level is handed to the handshake; -1 asks for the default one. At level 2 OpenSSL wants
    // 112 bits of security, and a 1024-bit RSA key counts as 80, so that row fails. The SHA-1
    // chain is refused at level 1 already.
    int securityLevel;
    // The exact OpenSSL verdict for the row. The last row expects a host name mismatch although
    // the common name is localhost: a common name alone does not count as a match.
    long code;
    std::string problem;
  } cases[] = {
      {"SHA-1 chain, level 1", sha1Authority.issue("sha1", sha1), sha1Authority.certPath(), 1,
       X509_V_ERR_CA_MD_TOO_WEAK, "signed with a weak algorithm (SHA1)"},
      {"SHA-1 chain, default level", sha1Authority.issue("sha1default", sha1), sha1Authority.certPath(), -1,
       X509_V_ERR_CA_MD_TOO_WEAK, "signed with a weak algorithm (SHA1)"},
      {"1024-bit RSA, level 2", mAuthority->issue("rsa1024", rsa1024), mAuthority->certPath(), 2,
       X509_V_ERR_EE_KEY_TOO_SMALL, "has a weak key (1024-bit RSA)"},
      {"no subjectAltName", mAuthority->issue("cnonly", commonNameOnly), mAuthority->certPath(), -1,
       X509_V_ERR_HOSTNAME_MISMATCH, "names localhost only as its common name, not in subjectAltName"},
  };
  for (const auto& c : cases) {
    HostCapture::install();
    HostCapture::answerYes() = false;
    TrustedCertificates trusted(mTrustFile);
    // Built here and not through ask(), because authority and level differ by row and because one
    // connection is put to confirmServerCertificate several times below.
    TlsHandshake tls(served(c.server), c.authority, mLocal.host, c.securityLevel);
    ASSERT_TRUE(tls.completed()) << c.what;
    EXPECT_EQ(SSL_get_verify_result(tls.client()), c.code) << c.what;
    EXPECT_FALSE(confirmServerCertificate(tls.client(), mLocal, trusted)) << c.what;
    // The newline on both sides asks for the reason as a complete line, so extra words after it
    // would fail the test.
    EXPECT_NE(onlyQuestion().find("\nProblem: " + c.problem + "\n"), std::string::npos) << c.what << ":\n"
                                                                                       << onlyQuestion();
    EXPECT_TRUE(anyContains(HostCapture::texts(host::kMsgDetails), "Verify code: " + std::to_string(c.code)))
        << c.what;
    EXPECT_FALSE(anyContains(HostCapture::texts(host::kMsgDetails), "is trusted")) << c.what;

    // Where nobody may be asked: refused, with the reason.
    HostCapture::install();
    // The setting outlasts the call that it is meant for, so it is switched back right after. Left
    // at false, it would keep the question from being asked in the steps and rows that follow. The
    // refusal also shows that the earlier "no" left nothing behind that lets the certificate in.
    CTCCallbacks::setMayPrompt(false);
    EXPECT_FALSE(confirmServerCertificate(tls.client(), mLocal, trusted)) << c.what;
    CTCCallbacks::setMayPrompt(true);
    EXPECT_TRUE(anyContains(HostCapture::texts(host::kMsgDetails),
                            "is not trusted and cannot be confirmed during this operation; disconnecting: " +
                                c.problem))
        << c.what;

    // The user's yes holds for this certificate, by its fingerprint.
    HostCapture::answerYes() = true;
    EXPECT_TRUE(confirmServerCertificate(tls.client(), mLocal, trusted)) << c.what;
    CTCCallbacks::setMayPrompt(false);
    // No question is possible now, so this pass can only come from the yes that `trusted`
    // remembered one step before.
    EXPECT_TRUE(confirmServerCertificate(tls.client(), mLocal, trusted)) << c.what;
    CTCCallbacks::setMayPrompt(true);
  }
  // Neither the refusals nor the plain yes of any row may reach the disk.
  EXPECT_FALSE(std::filesystem::exists(mTrustFile));
}

// The level is the context's: at level 1 OpenSSL accepts a 1024-bit key.
TEST_F(CertificateTrustTest, AWeakKeyTheSecurityLevelAllowsPassesWithoutAQuestion) {
  CertificateFields rsa1024;
  rsa1024.rsaBits = 1024;
  const IssuedCertificate server = mAuthority->issue("rsa1024", rsa1024);
  HostCapture::answerYes() = false;
  TrustedCertificates trusted(mTrustFile);
  // The same kind of key that is refused at level 2 above. Level 1 asks for 80 bits of security,
  // just what 1024-bit RSA counts for, so the verdict is 0 and no question follows.
  TlsHandshake tls(served(server), mAuthority->certPath(), mLocal.host, 1);
  ASSERT_TRUE(tls.completed());
  EXPECT_TRUE(confirmServerCertificate(tls.client(), mLocal, trusted));
  EXPECT_TRUE(HostCapture::requests().empty());
  EXPECT_TRUE(anyContains(HostCapture::texts(host::kMsgDetails), "Verify code: 0"));
}

TEST_F(CertificateTrustTest, AcceptHoldsForThatHostPortAndCertificateWhicheverConnectionReachesThem) {
  const IssuedCertificate server = TestAuthority::selfSigned(mDirectory, "self", CertificateFields{});
  // One object serves the whole test, because a plain yes is kept in memory only. A new
  // TrustedCertificates would know nothing of it.
  TrustedCertificates trusted(mTrustFile);
  HostCapture::answerYes() = true;
  EXPECT_TRUE(ask(server, mLocal, trusted));
  EXPECT_EQ(HostCapture::requests().size(), 1u);

  HostCapture::install();
  // Asked from a thread that may not prompt: the earlier answer holds.
  CTCCallbacks::setMayPrompt(false);
  // ask() makes a new handshake each time, so the remembered yes belongs to the server and its
  // certificate, not to one TLS connection.
  EXPECT_TRUE(ask(server, mLocal, trusted));
  CTCCallbacks::setMayPrompt(true);
  EXPECT_TRUE(HostCapture::requests().empty());
  EXPECT_TRUE(anyContains(HostCapture::texts(host::kMsgDetails), "accepted earlier for this server"));

  // Another connection to the same server: the same certificate is let in.
  HostCapture::install();
  // The connection's name differs and the host is in other letter case, yet the answer holds: the
  // name is no part of what is remembered, and hosts compare without regard to case.
  EXPECT_TRUE(ask(server, ServerIdentity{"B", "LOCALHOST", 2121}, trusted));
  EXPECT_TRUE(HostCapture::requests().empty());

  // Each entry changes one part of what was accepted, first the port and then the host, though
  // both hosts may reach the same machine. Either change is enough for a new question, and the
  // "no" then counts.
  for (const ServerIdentity& other : {ServerIdentity{"A", "localhost", 2122}, ServerIdentity{"A", "127.0.0.1", 2121}}) {
    HostCapture::install();
    HostCapture::answerYes() = false;
    EXPECT_FALSE(ask(server, other, trusted)) << other.host << other.port;
    EXPECT_EQ(HostCapture::requests().size(), 1u);
  }
  EXPECT_FALSE(std::filesystem::exists(mTrustFile)) << "Accept is never written down";
}

TEST_F(CertificateTrustTest, AlwaysTrustIsStoredAndHoldsForTheNextPluginLifetime) {
  const IssuedCertificate server = TestAuthority::selfSigned(mDirectory, "self", CertificateFields{});
  useHelper(fakeHelper("always", kAlwaysAnswer));
  {
    // The object is gone before the file is examined and a second one is made below. What the
    // second one knows can only have come from the file.
    TrustedCertificates trusted(mTrustFile);
    EXPECT_TRUE(ask(server, mLocal, trusted));
  }
  struct stat info;
  ASSERT_EQ(stat(mTrustFile.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // The newline in front asks for the entry to be a line of its own with something above it, so
  // even a newly made file does not begin with the entry.
  EXPECT_NE(readFile(mTrustFile).find("\nlocalhost 2121 " + server.sha256 + "\n"), std::string::npos)
      << readFile(mTrustFile);

  // A new plugin lifetime, for another connection to the same server.
  HostCapture::install();
  // Should a question be asked after all, this helper fails with status 3. That would leave
  // "exited with status" in the log, which the last line of the test rules out.
  useHelper(fakeHelper("refuses", "cat >/dev/null; exit 3"));
  TrustedCertificates later(mTrustFile);
  EXPECT_TRUE(ask(server, ServerIdentity{"other name", "LOCALHOST", 2121}, later));
  EXPECT_TRUE(anyContains(HostCapture::texts(host::kMsgDetails), "was trusted earlier"));
  EXPECT_FALSE(anyContains(HostCapture::texts(host::kMsgDetails), "exited with status"));
}

TEST_F(CertificateTrustTest, AChangedCertificateWarnsAndOnlyAlwaysTrustReplacesTheStoredOne) {
  const IssuedCertificate before = TestAuthority::selfSigned(mDirectory, "before", CertificateFields{});
  const IssuedCertificate now = TestAuthority::selfSigned(mDirectory, "now", CertificateFields{});
  std::filesystem::create_directories(mDirectory + "/profile");
  // The temporary stream is closed at the end of the statement, so the text is on disk before it
  // is read back. The file gets its mode from the umask, and its entries count only while group
  // and others cannot write to it. The comment line and the second host are there to show that a
  // rewrite keeps them.
  std::ofstream(mTrustFile) << "# mine\nlocalhost 2121 " << before.sha256 << "\nother.example 21 " << before.sha256
                            << "\n";
  const std::string stored = readFile(mTrustFile);

  for (bool yes : {false, true}) {
    HostCapture::install();
    HostCapture::answerYes() = yes;
    // A new object on each pass, so that neither answer carries over into the next one.
    TrustedCertificates trusted(mTrustFile);
    EXPECT_EQ(ask(now, mLocal, trusted), yes);
    const std::string text = onlyQuestion();
    // rfind with position 0 looks only at the start of the text: the warning has to be the first
    // line of the question, ahead of the report.
    EXPECT_EQ(text.rfind("The server's certificate has changed since you trusted it\n", 0), 0u) << text;
    EXPECT_NE(text.find("Trusted before: SHA256 " + reportForm(before.sha256)), std::string::npos) << text;
    EXPECT_NE(text.find("Presented now: SHA256 " + reportForm(now.sha256)), std::string::npos) << text;
    EXPECT_EQ(readFile(mTrustFile), stored) << "yes = Accept, for this connection only";
  }

  // Nobody may be asked: the changed certificate fails, loudly.
  HostCapture::install();
  CTCCallbacks::setMayPrompt(false);
  // Again a new object: the yes given in the last pass of the loop lives in another one and must
  // not help here.
  TrustedCertificates background(mTrustFile);
  EXPECT_FALSE(ask(now, mLocal, background));
  CTCCallbacks::setMayPrompt(true);
  EXPECT_TRUE(anyContains(HostCapture::texts(host::kMsgDetails), "has changed since it was trusted and cannot be confirmed"));

  useHelper(fakeHelper("always", kAlwaysAnswer));
  TrustedCertificates trusted(mTrustFile);
  EXPECT_TRUE(ask(now, mLocal, trusted));
  // The whole file is compared. The entry for localhost is replaced where it stood, and the
  // comment, the order and the other host's entry stay as they were, although that entry has the
  // same old fingerprint.
  EXPECT_EQ(readFile(mTrustFile), "# mine\nlocalhost 2121 " + now.sha256 + "\nother.example 21 " + before.sha256 + "\n");
}

TEST_F(CertificateTrustTest, WithNobodyToAskAnUntrustedCertificateFails) {
  const IssuedCertificate server = TestAuthority::selfSigned(mDirectory, "self", CertificateFields{});
  // The object is a temporary and ends with this statement, so what matters is the state that its
  // constructor leaves behind for later calls.
  CTCCallbacks(1, nullptr, nullptr);  // a host that takes no requests, and no display
  TrustedCertificates trusted(mTrustFile);
  EXPECT_FALSE(ask(server, mLocal, trusted));
  EXPECT_TRUE(anyContains(HostCapture::texts(host::kMsgDetails), "nobody can be asked about the certificate of localhost:2121"));
}

// A trust file anyone but the user could have written lets nobody in, says
// so once, and "Always trust" puts a file of the user's own in its place.
TEST_F(CertificateTrustTest, ATrustFileOthersCanChangeTrustsNothingAndIsReplacedByTheUsersOwn) {
  const IssuedCertificate server = TestAuthority::selfSigned(mDirectory, "self", CertificateFields{});
  const IssuedCertificate now = TestAuthority::selfSigned(mDirectory, "now", CertificateFields{});
  const std::string entry = "localhost 2121 " + server.sha256 + "\n";
  const std::string elsewhere = mDirectory + "/elsewhere.txt";
  std::filesystem::create_directories(mDirectory + "/profile");
  const struct {
    const char* what;
    // A function and not a ready file, since all rows use the same path and each state is made in
    // its turn. The stream is closed before chmod runs, and chmod sets the mode whatever the umask
    // is. It returns void because ASSERT_EQ needs that; a failed assertion leaves only the lambda.
    std::function<void()> make;
    std::string why;
  } cases[] = {
      {"writable by every user", [&] { std::ofstream(mTrustFile) << entry; chmod(mTrustFile.c_str(), 0666); },
       "can be changed by every user (mode 0666)"},
      {"writable by its group", [&] { std::ofstream(mTrustFile) << entry; chmod(mTrustFile.c_str(), 0620); },
       "can be changed by its group (mode 0620)"},
      {"another user's", [&] { std::ofstream(mTrustFile) << entry; chmod(mTrustFile.c_str(), 0600);
                               ASSERT_EQ(chown(mTrustFile.c_str(), 65534, 65534), 0); },
       "belongs to user 65534"},
      {"a link", [&] { std::ofstream(elsewhere) << entry; chmod(elsewhere.c_str(), 0600);
                       std::filesystem::create_symlink(elsewhere, mTrustFile); },
       "is a symbolic link"},
  };
  for (const auto& c : cases) {
    if (std::string(c.what) == "another user's" && geteuid() != 0) continue;  // only root gives a file away
    // Removes a link itself and not what it points to. Whatever the previous row left has to go
    // before the next state is made.
    std::filesystem::remove(mTrustFile);
    c.make();
    HostCapture::install();
    HostCapture::answerYes() = false;
    TrustedCertificates trusted(mTrustFile);
    EXPECT_FALSE(ask(server, mLocal, trusted)) << c.what;
    // Asked twice of one object: the user gets two questions, but the reason for ignoring the file
    // is reported only once.
    EXPECT_FALSE(ask(server, mLocal, trusted)) << c.what;
    EXPECT_EQ(HostCapture::requests().size(), 2u) << c.what;
    EXPECT_EQ(HostCapture::texts(host::kMsgImportantError),
              std::vector<std::string>{"TrustedCertificates: the certificates in " + mTrustFile +
                                       " are not trusted, because the file " + c.why +
                                       "; only a file of your own that nobody else can change counts"})
        << c.what;

    HostCapture::install();
    useHelper(fakeHelper("always", kAlwaysAnswer));
    // A different certificate from the one in the old entry, so the new line and what became of
    // the old one can be told apart in the written file.
    EXPECT_TRUE(ask(now, mLocal, trusted)) << c.what;
    // The next row counts questions at the host, so they must not go to the helper any more.
    unsetenv("DISPLAY");
    unsetenv("KESTREL_DIALOG");
    struct stat info;
    // lstat looks at the path itself. With stat, a link that was still in place would pass for the
    // regular file behind it.
    ASSERT_EQ(lstat(mTrustFile.c_str(), &info), 0) << c.what;
    EXPECT_TRUE(S_ISREG(info.st_mode)) << c.what;
    // The wider mask also covers the set-user-ID, set-group-ID and sticky bits, so the mode has to
    // be exactly 0600.
    EXPECT_EQ(info.st_mode & 07777, 0600u) << c.what;
    EXPECT_EQ(info.st_uid, geteuid()) << c.what;
    const std::string written = readFile(mTrustFile);
    EXPECT_NE(written.find("\nlocalhost 2121 " + now.sha256 + "\n"), std::string::npos) << c.what << written;
    // The old entry must no longer stand as a line that counts; otherwise whoever wrote it would
    // now be believed, because the new file is the user's own.
    EXPECT_EQ(written.find("\n" + entry), std::string::npos) << c.what << written;
    if (std::string(c.what) == "a link") {
      EXPECT_EQ(readFile(elsewhere), entry) << "the link's target is left alone";
      EXPECT_EQ(written.find(server.sha256), std::string::npos) << written;
    } else {
      // Old lines are kept as comments: "localhost 2121 AB:..." becomes "# unchecked: localhost
      // 2121 AB:...", which the reader passes over but a person can still find. For a link nothing
      // is taken over from the target.
      EXPECT_NE(written.find("# unchecked: " + entry), std::string::npos) << c.what << written;
    }

    // Now the user's own: it counts.
    HostCapture::install();
    TrustedCertificates later(mTrustFile);
    EXPECT_TRUE(ask(now, mLocal, later)) << c.what;
    EXPECT_TRUE(HostCapture::requests().empty()) << c.what;
    EXPECT_TRUE(HostCapture::texts(host::kMsgImportantError).empty()) << c.what;
  }
}

// Whether this process has a flock request waiting on the file's inode
// (/proc/locks lists waiters with "->").
bool someoneWaitsToLock(const std::string& path) {
  struct stat info;
  // No lock file yet means that nobody waits yet; the caller asks again until its deadline.
  if (stat(path.c_str(), &info) != 0) return false;
  std::ifstream locks("/proc/locks");
  // /proc/locks writes a file as major:minor:inode followed by a space. The colon and the space
  // keep inode 12 from matching 312 or 123.
  const std::string inode = ":" + std::to_string(info.st_ino) + " ";
  for (std::string line; std::getline(locks, line);)
    if (line.find("->") != std::string::npos && line.find("FLOCK") != std::string::npos &&
        line.find(inode) != std::string::npos)
      return true;
  return false;
}

// Two writers of the trust file: the second reads only once the first has
// written, so neither entry is lost.
TEST_F(CertificateTrustTest, AlwaysTrustReadsAndWritesTheFileUnderALockAcrossProcesses) {
  const IssuedCertificate server = TestAuthority::selfSigned(mDirectory, "self", CertificateFields{});
  std::filesystem::create_directories(mDirectory + "/profile");
  std::string error;
  ASSERT_TRUE(private_file::replace(mTrustFile, "first.example 21 " + server.sha256 + "\n", &error)) << error;
  useHelper(fakeHelper("always", kAlwaysAnswer));
  TrustedCertificates trusted(mTrustFile);
  // Written by the thread and read only after join(), which is what makes a plain bool enough.
  bool stored = false;
  // Declared outside the block so that it can be joined after the lock is released. Joining inside
  // would never end, as the thread waits for that very lock.
  std::thread writer;
  {
    // Another process's read-modify-write, under the same lock.
    private_file::Lock other(mTrustFile);
    ASSERT_TRUE(other.held()) << other.error();
    writer = std::thread([&] { stored = ask(server, mLocal, trusted); });
    // The limit turns a missing lock into a failed expectation instead of a test that hangs.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool waiting = false;
    while (!(waiting = someoneWaitsToLock(mTrustFile + ".lock")) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(waiting) << "Always trust did not wait for the lock";
    // Adds an entry while the writer waits. Had the writer read the file before it got the lock,
    // it would now write back the old text and lose this line.
    ASSERT_TRUE(private_file::replace(mTrustFile, readFile(mTrustFile) + "other.example 21 " + server.sha256 + "\n",
                                      &error))
        << error;
  }
  writer.join();
  EXPECT_TRUE(stored);
  const std::string written = readFile(mTrustFile);
  for (const char* line : {"first.example 21 ", "other.example 21 ", "localhost 2121 "})
    EXPECT_NE(written.find(std::string(line) + server.sha256 + "\n"), std::string::npos) << line << " in\n" << written;
}

TEST(TrustedCertificatesFile, ReadsItsLinesStrictlyAndKeepsWhatItDoesNotKnow) {
  // As long as a real fingerprint, 32 pairs of digits and 31 colons, but without a hex digit in
  // it: length alone must not be enough.
  const std::string print(95, 'x');
  const std::string sha = "AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89";
  std::string lower = sha;
  for (char& c : lower) c = static_cast<char>(std::tolower(c));
  using trusted_certificates_file::find;
  // Host and fingerprint are both found in another letter case, and the fingerprint comes back in
  // capitals whatever the file holds.
  EXPECT_EQ(find("h 21 " + lower + "\n", "H", 21), sha);
  EXPECT_EQ(find("h 21 " + sha + "\r\n", "h", 21), sha);
  // Each line has one fault: 31 bytes instead of 32, port 0, port 70000 (above 65535), text after
  // the fingerprint, a comment sign, a port that is no number, and a fingerprint that is not hex.
  // "" means that no entry was found.
  for (const std::string& bad : {"h 21 " + sha.substr(3), "h 0 " + sha, "h 70000 " + sha, "h 21 " + sha + " more",
                                 "# h 21 " + sha, "h x21 " + sha, "h 21 " + print})
    EXPECT_EQ(find(bad + "\n", "h", 21), "") << bad;

  const std::string kept = "# note\nnot an entry\nh 21 " + sha + "\ng 22 " + sha + "\n";
  const std::string other = "11:" + sha.substr(3);
  // The same host and port replace the line in its place; a new port, as in the next check, adds a
  // line at the end. Lines that are no entries survive both.
  EXPECT_EQ(trusted_certificates_file::withEntry(kept, {"h", 21, other}),
            "# note\nnot an entry\nh 21 " + other + "\ng 22 " + sha + "\n");
  EXPECT_EQ(trusted_certificates_file::withEntry(kept, {"h", 23, other}), kept + "h 23 " + other + "\n");
  // Fields are split by spaces and entries by newlines, so such a host could not be read back as
  // one field; "a\nb" would even start a second line.
  EXPECT_FALSE(trusted_certificates_file::storableHost("a b"));
  EXPECT_FALSE(trusted_certificates_file::storableHost("a\nb"));
  EXPECT_FALSE(trusted_certificates_file::storableHost(""));
}

}  // namespace
