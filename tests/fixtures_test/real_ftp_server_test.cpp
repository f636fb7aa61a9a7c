// Starts every real server in every security type it supports and uses it
// with curl, so the fixture's configurations are known to be what they say.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "loopback_client.h"
#include "tests/support/real_ftp_server.h"
#include "tests/support/shell_command.h"

namespace kestrel::test {
namespace {

using std::chrono::milliseconds;

struct Combination {
  FtpServerKind kind;
  FtpSecurity security;
};

// Tries each of the three kinds with each of the four security types and keeps the pairs the
// fixture supports. With explicitTlsOnly set, plain and implicit TLS are dropped as well.
std::vector<Combination> supportedCombinations(bool explicitTlsOnly = false) {
  std::vector<Combination> all;
  for (FtpServerKind kind : {FtpServerKind::Vsftpd, FtpServerKind::Proftpd, FtpServerKind::PureFtpd})
    for (FtpSecurity security : {FtpSecurity::Plain, FtpSecurity::ImplicitTls,
                                 FtpSecurity::ExplicitTlsSecureData, FtpSecurity::ExplicitTlsClearData}) {
      bool isExplicit = security == FtpSecurity::ExplicitTlsSecureData || security == FtpSecurity::ExplicitTlsClearData;
      if (RealFtpServer::supports(kind, security) && (isExplicit || !explicitTlsOnly))
        all.push_back({kind, security});
    }
  return all;
}

// curl's options for how `security` is meant to be used by a client.
std::string curlTlsOptions(FtpSecurity security) {
  // The -k accepts the self-signed certificate. With --ssl-reqd curl fails unless control and data
  // are both encrypted, while --ftp-ssl-control demands TLS for the control connection only and
  // leaves data clear. Implicit TLS needs no further option because url() selects it through the
  // ftps scheme.
  switch (security) {
    case FtpSecurity::Plain: return "";
    case FtpSecurity::ImplicitTls: return " -k";
    case FtpSecurity::ExplicitTlsSecureData: return " -k --ssl-reqd";
    case FtpSecurity::ExplicitTlsClearData: return " -k --ftp-ssl-control";
  }
  return "";
}

// The path must start with a slash, since it is appended directly to the port.
std::string url(const RealFtpServer& server, const std::string& path) {
  const char* scheme = server.options().security == FtpSecurity::ImplicitTls ? "ftps" : "ftp";
  return std::string(scheme) + "://127.0.0.1:" + std::to_string(server.port()) + path;
}

// The options are pasted in unquoted and must begin with a blank. They come after --max-time 20,
// so a second --max-time in them wins. Error output is merged into the result, and -sS keeps the
// progress meter out while still letting errors through, so a successful download yields exactly
// the file's bytes.
ShellResult curl(const RealFtpServer& server, const std::string& path, const std::string& options) {
  return runShell("curl -sS --max-time 20 --user " + shellQuote(std::string(server.user()) + ":" +
                                                             server.password()) +
                  options + " " + shellQuote(url(server, path)) + " 2>&1");
}

// Sets just the kind and security; the other options keep their defaults, and tests change them on
// the returned copy.
RealFtpServerOptions optionsFor(FtpServerKind kind, FtpSecurity security) {
  RealFtpServerOptions options;
  options.kind = kind;
  options.security = security;
  return options;
}

class RealFtpServerTest : public ::testing::TestWithParam<Combination> {
 protected:
  // Skipping in SetUp keeps the test body from running, so no server is started without root.
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "the real FTP servers must be started as root";
  }
};

TEST_P(RealFtpServerTest, ServesListingAndFileToCurl) {
  RealFtpServer server(optionsFor(GetParam().kind, GetParam().security));
  server.putFile("hello.txt", "hello from the fixture\n");
  server.makeDir("sub");

  std::string tls = curlTlsOptions(GetParam().security);
  ShellResult listing = curl(server, "/", tls);
  // The server's log is added to the failure message because curl's own error seldom tells why a
  // server turned it away.
  ASSERT_EQ(listing.exitCode, 0) << listing.output << "\n" << server.readLog();
  EXPECT_NE(listing.output.find("hello.txt"), std::string::npos) << listing.output;
  EXPECT_NE(listing.output.find("sub"), std::string::npos) << listing.output;

  ShellResult file = curl(server, "/hello.txt", tls);
  ASSERT_EQ(file.exitCode, 0) << file.output;
  EXPECT_EQ(file.output, "hello from the fixture\n");

  // The served root is writable by the session user.
  ShellResult upload = runShell("printf 'up' | curl -sS --max-time 20 --user " +
                                shellQuote(std::string(server.user()) + ":" + server.password()) + tls +
                                " -T - " + shellQuote(url(server, "/sub/up.txt")) + " 2>&1");
  ASSERT_EQ(upload.exitCode, 0) << upload.output;
  // Reads the upload from the server's disk rather than through FTP, so the check does not depend
  // on a second transfer.
  std::ifstream uploaded(server.rootDir() + "/sub/up.txt");
  std::string content((std::istreambuf_iterator<char>(uploaded)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "up");
}

// A TLS configuration must really refuse what it does not allow; otherwise
// client tests against it would prove nothing.
class ExplicitTlsServerTest : public RealFtpServerTest {};

TEST_P(ExplicitTlsServerTest, RefusesWhatItsSecurityForbids) {
  FtpSecurity security = GetParam().security;
  RealFtpServer server(optionsFor(GetParam().kind, security));
  server.putFile("a.txt", "a");

  // No TLS option is given, so curl tries to log in unencrypted. Any non-zero exit code passes,
  // including the one for running into the five-second limit.
  ShellResult clear = curl(server, "/", " --max-time 5");
  EXPECT_NE(clear.exitCode, 0) << "a login in the clear was accepted: " << clear.output;

  // proftpd protects data anyway and waits for a handshake that never
  // comes, hence the short limit.
  ShellResult clearData = curl(server, "/", " -k --ftp-ssl-control --max-time 5");
  // The same request has opposite outcomes: a server that demands protected data must make it
  // fail, and one configured for clear data must complete it.
  if (security == FtpSecurity::ExplicitTlsSecureData)
    EXPECT_NE(clearData.exitCode, 0) << "clear data was accepted: " << clearData.output;
  else
    EXPECT_EQ(clearData.exitCode, 0) << clearData.output;
}

// Test names may hold only letters, digits and underscores, so the hyphens in the toString texts
// are replaced.
std::string combinationName(const ::testing::TestParamInfo<Combination>& info) {
  std::string name = std::string(toString(info.param.kind)) + "_" + toString(info.param.security);
  for (char& c : name)
    if (c == '-') c = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(AllSupported, RealFtpServerTest, ::testing::ValuesIn(supportedCombinations()),
                         combinationName);
// Restricted to the explicit types because the test expects a login in the clear to fail and
// control-only TLS to be meaningful, which does not fit plain servers.
INSTANTIATE_TEST_SUITE_P(AllSupported, ExplicitTlsServerTest,
                         ::testing::ValuesIn(supportedCombinations(true)), combinationName);

// Parameterised by kind alone, as its tests use plain FTP and look at the server process and its
// greeting rather than at encryption.
class RealFtpServerKindTest : public ::testing::TestWithParam<FtpServerKind> {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "the real FTP servers must be started as root";
  }
};

// The banner contains a newline, so the greeting can span several lines. readReply gathers them
// all, and the test searches for each part without fixing how a server formats the rest.
TEST_P(RealFtpServerKindTest, GreetsWithTheGivenBanner) {
  RealFtpServerOptions options = optionsFor(GetParam(), FtpSecurity::Plain);
  options.bannerText = "Kestrel banner line one\nKestrel banner line two";
  RealFtpServer server(options);
  LoopbackClient client(server.port());
  std::string greeting = client.readReply();
  EXPECT_NE(greeting.find("Kestrel banner line one"), std::string::npos) << greeting;
  EXPECT_NE(greeting.find("Kestrel banner line two"), std::string::npos) << greeting;
}

TEST_P(RealFtpServerKindTest, PauseHoldsRepliesAndStopLeavesNoProcess) {
  RealFtpServer server(optionsFor(GetParam(), FtpSecurity::Plain));
  // Remembered before stop(), because the check at the end needs the id after the server is gone.
  // It is used there as a process group id.
  pid_t group = server.pid();

  // A logged-in session gives the server a session process to clean up.
  LoopbackClient session(server.port());
  // Each reply is checked so that the login is known to have succeeded before the pause. The
  // session object stays open until the end of the test, so stop() has to deal with a live
  // session.
  ASSERT_EQ(session.readReply().substr(0, 3), "220");
  session.send(std::string("USER ") + server.user() + "\r\n");
  ASSERT_EQ(session.readReply().substr(0, 3), "331");
  session.send(std::string("PASS ") + server.password() + "\r\n");
  ASSERT_EQ(session.readReply().substr(0, 3), "230");

  server.pause();
  LoopbackClient waiting(server.port());  // the kernel still accepts
  // The connection succeeds but no greeting may arrive within 300 ms. Reading again on the same
  // connection after resume() shows that the greeting was only held back.
  EXPECT_EQ(waiting.readReply(milliseconds(300)), "");
  server.resume();
  EXPECT_EQ(waiting.readReply().substr(0, 3), "220");

  server.stop();
  EXPECT_FALSE(server.running());
  // Give the kernel a moment to tear the killed group down.
  bool gone = false;
  for (int i = 0; i < 100 && !gone; ++i) {
    // Signal 0 delivers nothing and only tests whether the target exists; the negative id
    // addresses the whole group. The call fails once no process is left in it. With 100 tries and
    // 10 ms between them the loop waits about one second at most.
    gone = ::kill(-group, 0) != 0;
    if (!gone) std::this_thread::sleep_for(milliseconds(10));
  }
  EXPECT_TRUE(gone) << "a process of the server's group survived stop()";
  // With no listener left on the port, the connection is refused and the client's constructor
  // throws.
  EXPECT_THROW(LoopbackClient again(server.port()), std::runtime_error);
}

// Unlike the test above there is no grace period here: running() must be false and the port closed
// as soon as kill() returns.
TEST_P(RealFtpServerKindTest, KillEndsTheServerAtOnce) {
  RealFtpServer server(optionsFor(GetParam(), FtpSecurity::Plain));
  server.kill();
  EXPECT_FALSE(server.running());
  EXPECT_THROW(LoopbackClient again(server.port()), std::runtime_error);
}

INSTANTIATE_TEST_SUITE_P(AllKinds, RealFtpServerKindTest,
                         ::testing::Values(FtpServerKind::Vsftpd, FtpServerKind::Proftpd,
                                           FtpServerKind::PureFtpd),
                         [](const ::testing::TestParamInfo<FtpServerKind>& info) {
                           // Maps the one hyphenated kind to a name that is valid for a test.
                           std::string name = toString(info.param);
                           return name == "pure-ftpd" ? std::string("pure_ftpd") : name;
                         });

class RealFtpServerOptionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "the real FTP servers must be started as root";
  }
};

// pure-ftpd counts its idle time-out in minutes, too slow for a test.
TEST_F(RealFtpServerOptionTest, IdleTimeoutEndsAnIdleSessionWith421) {
  // A failed ASSERT leaves the whole test, so a failure with the first kind means the second is
  // not tried.
  for (FtpServerKind kind : {FtpServerKind::Vsftpd, FtpServerKind::Proftpd}) {
    SCOPED_TRACE(toString(kind));
    RealFtpServerOptions options = optionsFor(kind, FtpSecurity::Plain);
    options.idleTimeoutSeconds = 1;
    RealFtpServer server(options);
    LoopbackClient client(server.port());
    ASSERT_EQ(client.readReply().substr(0, 3), "220");
    client.send(std::string("USER ") + server.user() + "\r\n");
    ASSERT_EQ(client.readReply().substr(0, 3), "331");
    client.send(std::string("PASS ") + server.password() + "\r\n");
    ASSERT_EQ(client.readReply().substr(0, 3), "230");
    // The client sends nothing after logging in, so the one-second limit should expire well within
    // the five seconds allowed here. If nothing arrives, the reply is empty and substr(0, 3) gives
    // an empty string, which fails the comparison without throwing.
    EXPECT_EQ(client.readReply(milliseconds(5000)).substr(0, 3), "421");
  }
}

TEST_F(RealFtpServerOptionTest, SessionReuseRequirementCanBeSwitchedOff) {
  for (FtpServerKind kind : {FtpServerKind::Vsftpd, FtpServerKind::Proftpd}) {
    SCOPED_TRACE(toString(kind));
    // Running both settings against the same curl command shows that the option itself decides the
    // outcome.
    for (bool required : {true, false}) {
      RealFtpServerOptions options = optionsFor(kind, FtpSecurity::ExplicitTlsSecureData);
      options.requireSessionReuse = required;
      RealFtpServer server(options);
      server.putFile("a.txt", "a");
      // With --no-sessionid curl does not reuse TLS sessions, so the data connection comes with a
      // fresh one. A server that insists on reuse has to refuse it, and one that does not must
      // deliver the listing.
      ShellResult listing = curl(server, "/", " -k --ssl-reqd --no-sessionid");
      if (required)
        EXPECT_NE(listing.exitCode, 0) << "a data connection without session reuse was accepted";
      else
        EXPECT_EQ(listing.exitCode, 0) << listing.output << server.readLog();
    }
  }
}

TEST_F(RealFtpServerOptionTest, CertificateIsTheOneExposed) {
  RealFtpServer server(optionsFor(FtpServerKind::Vsftpd, FtpSecurity::ImplicitTls));
  LoopbackClient client(server.port());
  // Under implicit TLS the handshake precedes the greeting, so it must come before the first
  // readReply. Swapping the two would leave the client waiting for a 220 while the server waits
  // for the handshake.
  ASSERT_TRUE(client.startTls());
  EXPECT_EQ(client.peerFingerprint(), server.certificate().sha1Fingerprint);
  EXPECT_EQ(client.readReply().substr(0, 3), "220");
  ShellResult subject = runShell("openssl x509 -noout -subject -in " + shellQuote(server.certificate().certPath));
  EXPECT_NE(subject.output.find("CN = localhost"), std::string::npos) << subject.output;
}

// pure-ftpd's default silently cuts a listing at 10,000 entries.
TEST_F(RealFtpServerOptionTest, PureFtpdListsMoreThanTenThousandEntries) {
  RealFtpServer server(optionsFor(FtpServerKind::PureFtpd, FtpSecurity::Plain));
  std::string dir = server.makeDir("many");
  // Creates f000001 to f012000. Going through xargs keeps the names from having to fit on a single
  // command line.
  ShellResult made = runShell("cd " + shellQuote(dir) + " && seq -f 'f%06g' 1 12000 | xargs touch");
  ASSERT_EQ(made.exitCode, 0);
  ShellResult listing = curl(server, "/many/", " --list-only");
  ASSERT_EQ(listing.exitCode, 0) << listing.output;
  size_t names = 0;  // pure-ftpd's NLST also names "." and ".."
  // The first search finds the first name wherever it stands; later ones need a newline before
  // "f0", so each line counts once. Starting from at + 1 moves past the previous match. All names
  // begin with "f0" because 12000 needs only five of the six digits.
  for (size_t at = listing.output.find("f0"); at != std::string::npos; at = listing.output.find("\nf0", at + 1))
    ++names;
  EXPECT_EQ(names, 12000u);
}

}  // namespace
}  // namespace kestrel::test
