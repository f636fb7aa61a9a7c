// The session against a hostile scripted server: a refused or tampered TLS
// start, a data connection from someone else, transfers cut short, login
// replies that would repeat a step, replies that never end, a server that
// closes, and the texts and results the host gets for each. The server's
// record of the commands it received shows what went out, in the clear or
// not.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/host_abi.h"
#include "wire/ftp_limits.h"
#include "tests/ftp/scripted_session_fixture.h"
#include "tests/support/file_contents.h"
#include "tests/support/scripted_ftp_server.h"

namespace kestrel::test {
namespace {

using namespace std::chrono_literals;

const char kUser[] = "kestrel";
const char kPassword[] = "s3cret-pw";
// Both tests that send this listing expect getDirectoryList to fail. The lines must therefore be
// well formed, so that a parsing problem cannot be what makes them pass.
const char kListing[] =
    "-rw-r--r--    1 1001     1001            4 Mar 04  2019 old.txt\r\n"
    "drwxr-xr-x    2 1001     1001         4096 Dec 20 22:42 sub\r\n";

// Appends to the script it is given and returns that same object, so a test goes on chaining with
// what follows the login. The directory named in the PWD reply is the home folder that the later
// absolute CWD commands refer to.
FtpScript& plainLogin(FtpScript& s) {
  return s.send("220 ready\r\n")
      .respond("USER", "331 Password please\r\n")
      .respond("PASS", "230 Logged in\r\n")
      .respond("PWD", "257 \"/home/ftp\" is the current directory\r\n");
}

// Same contract as plainLogin, for AUTH_TLS_SECURE sessions. startTls() must stand directly after
// the 234, since USER and everything after it is then read over TLS. PBSZ and PROT come after PASS
// and before PWD, the order in which the client sends them.
FtpScript& secureLogin(FtpScript& s) {
  return s.send("220 ready\r\n")
      .respond("AUTH TLS", "234 Proceed\r\n")
      .startTls()
      .respond("USER", "331 Password please\r\n")
      .respond("PASS", "230 Logged in\r\n")
      .respond("PBSZ 0", "200 PBSZ=0\r\n")
      .respond("PROT P", "200 Protection set\r\n")
      .respond("PWD", "257 \"/home/ftp\" is the current directory\r\n");
}

// The second connection after a session was lost in "dir": it restores that
// directory, then makes "new" in the home folder.
FtpScript reconnectionThatMakesNew() {
  // Given to a server as its second script, this plays on the second connection accepted. A test
  // that uses it also checks connectionsAccepted(), because a successful makeDirectory alone does
  // not prove which connection carried the MKD.
  FtpScript script;
  plainLogin(script)
      .respond("CWD /home/ftp/dir", "250 back\r\n")
      .respond("CWD /home/ftp", "250 OK\r\n")
      .respond("MKD new", "257 \"/home/ftp/new\" created\r\n");
  return script;
}

// Compares only the first prefix.size() characters, so "PASS" counts "PASS s3cret-pw" whatever the
// argument. A command shorter than the prefix compares unequal and is not counted. The cast turns
// the signed result of count_if into the unsigned type that tests compare with 1u.
size_t countStartingWith(const std::vector<std::string>& commands, const std::string& prefix) {
  return static_cast<size_t>(std::count_if(commands.begin(), commands.end(), [&](const std::string& c) {
    return c.compare(0, prefix.size(), prefix) == 0;
  }));
}

bool sentAny(const std::vector<std::string>& commands, const std::string& prefix) {
  return countStartingWith(commands, prefix) > 0;
}

// The host's important (error) lines only.
std::vector<std::string> errorLines() {
  // A log line starts with its type and a colon, so testing two characters is enough: "6:login
  // failed" is kept, while "16:..." is not because its second character is no colon.
  std::vector<std::string> errors;
  for (const std::string& line : SessionTestEnv::logLines())
    if (line.compare(0, 2, "6:") == 0) errors.push_back(line);
  return errors;
}

// Scans the log afresh on each call, and the text has to lie within a single error line. Tests
// that loop over cases reset the environment at the start of each, so that an error from one case
// cannot satisfy the check of the next.
bool errorContains(const std::string& part) {
  for (const std::string& line : errorLines())
    if (line.find(part) != std::string::npos) return true;
  return false;
}

// The empty braces value-initialize the struct before the low half of the size is set. The
// parameter has 32 bits, so this helper is for files below 4 GiB.
host::RemoteInfo sizedInfo(uint32_t size) {
  host::RemoteInfo info{};
  info.SizeLow = size;
  return info;
}

class Security : public ScriptedLocalFolderTest {
 protected:
  // The base class goes first: it resets the environment and creates the local folder. The user
  // name and password are only read when sessionFor() builds its record, so a test may still
  // change them before that call.
  void SetUp() override {
    ScriptedLocalFolderTest::SetUp();
    mUser = kUser;
    mPassword = kPassword;
    // The default for this fixture. A test that needs other limits sets them again in its body,
    // and TearDown of the base fixture restores the normal ones.
    useShortTimeLimits(3);
    // One attempt per transfer: what a broken one leaves is the case here;
    // continuing it is tested on its own.
    ftp_limits::setTransferRetriesForTests(0);
  }
};

// ---------------------------------------------------------------- TLS start

TEST_F(Security, RefusedAuthFailsTheLoginWithNothingSentInTheClear) {
  // The replies cover more than plain refusals. 331 and 230 would carry a login forward if taken
  // at face value, and 200 is a positive code but not the 234 that AUTH needs. Each must end the
  // login, also for the types without SECURE in their name.
  struct Case {
    ConnectionType type;
    const char* reply;
  } cases[] = {
      {AUTH_TLS, "331 Password required\r\n"},
      {AUTH_TLS, "230 Logged in\r\n"},
      {AUTH_TLS_SECURE, "200 Whatever you say\r\n"},
      {AUTH_TLS_SECURE, "230 Logged in\r\n"},
      {AUTH_SSL, "331 Password required\r\n"},
      {AUTH_TLS, "502 Not implemented\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    SessionTestEnv::reset();
    FtpScript script;
    // The script matches on the start of the command, so "AUTH" serves both the TLS and the SSL
    // form. Which of the two was sent is checked below.
    script.send("220 ready\r\n").respond("AUTH", c.reply);
    ScriptedFtpServer server(script);
    auto session = sessionFor(server, c.type);

    EXPECT_EQ(session->connect(), -1);
    // The record of commands is complete only once the client has closed its end. Comparing
    // earlier could miss a USER still on its way, so a timeout here stops the test instead of
    // letting the comparison pass by luck.
    ASSERT_TRUE(server.waitForClientCloses(1, 5000ms));
    const std::string auth = c.type == AUTH_SSL ? "AUTH SSL" : "AUTH TLS";
    // Comparing the whole list, not just its first entry, is what proves that no USER or PASS
    // followed the refused AUTH.
    EXPECT_EQ(server.commands(), std::vector<std::string>{auth});
    EXPECT_TRUE(errorContains("the server refused TLS")) << SessionTestEnv::logText();
    // No handshake was started, so there was no certificate to ask the user about.
    EXPECT_EQ(SessionTestEnv::certificateQuestions(), 0);
  }
}

// Bytes that arrive along with the 234 were sent before encryption began. If the client kept them
// in its buffer, it would later read them as protected replies: the 331 as the answer to USER, for
// example. The last case holds just one character of a further reply, so even an incomplete line
// has to be noticed.
TEST_F(Security, RepliesThatCameWithThe234AreNeverObeyed) {
  const char* injected[] = {
      "234 Proceed\r\n331 Password please\r\n",
      "234 Proceed\r\n230 Logged in\r\n257 \"/injected\"\r\n",
      "234 Proceed\r\n2",
  };
  for (const char* bytes : injected) {
    SCOPED_TRACE(bytes);
    SessionTestEnv::reset();
    FtpScript script;
    // One send before startTls() carries the 234 and the extra bytes together, so both travel in
    // the clear.
    script.send("220 ready\r\n").expect("AUTH TLS").send(bytes).startTls();
    // The rest of a good login is scripted, so a client that carried on would get through. The
    // failure expected below can then only come from the client's own check.
    script.respond("USER", "331 Password please\r\n")
        .respond("PASS", "230 Logged in\r\n")
        .respond("PBSZ 0", "200 PBSZ=0\r\n")
        .respond("PROT P", "200 Protection set\r\n")
        .respond("PWD", "257 \"/home/ftp\"\r\n");
    ScriptedFtpServer server(script);
    auto session = sessionFor(server, AUTH_TLS_SECURE);

    EXPECT_EQ(session->connect(), -1);
    ASSERT_TRUE(server.waitForClientCloses(1, 5000ms));
    EXPECT_EQ(server.commands(), std::vector<std::string>{"AUTH TLS"});
    EXPECT_TRUE(errorContains("more after its 234")) << SessionTestEnv::logText();
  }
}

// ---------------------------------------------------------------- data connections

TEST_F(Security, AProtectedDataConnectionMustPresentTheControlConnectionsCertificate) {
  // Listing and download are both run because each must apply the certificate check and report the
  // failure in its own way.
  enum class Op { kList, kGet };
  for (Op op : {Op::kList, Op::kGet}) {
    SessionTestEnv::reset();
    FtpScript script;
    secureLogin(script).respond("CWD", "250 OK\r\n").expect("PASV").pasv();
    // The server behaves correctly in all but the certificate: it sends complete data, closes and
    // confirms with 226. A client that judged by the replies alone would report success.
    script.expect(op == Op::kList ? "LIST" : "RETR f.bin")
        .send("150 Here it comes\r\n")
        .acceptDataWithOtherCertificate()
        .dataSend(op == Op::kList ? std::string(kListing) : std::string(1000, 'x'))
        .dataClose()
        .send("226 Done\r\n");
    ScriptedFtpServer server(script);
    auto session = sessionFor(server, AUTH_TLS_SECURE);
    ASSERT_EQ(session->connect(), 0) << SessionTestEnv::logText();

    if (op == Op::kList) {
      DirEntryList entries;
      EXPECT_EQ(session->getDirectoryList("dir", entries), -1);
      // Nothing read from the foreign connection may reach the caller, although the listing sent
      // is a readable one.
      EXPECT_TRUE(entries.empty());
    } else {
      const std::string file = local("f.bin");
      // The listed size equals the 1000 bytes the server sends, so a size mismatch cannot be the
      // reason for the failure.
      const host::RemoteInfo info = sizedInfo(1000);
      EXPECT_EQ(session->GetFile("dir/f.bin", file, 1, &info), host::kFileReadError);
      // Rejecting the transfer afterwards would not be enough: none of the bytes may end up in the
      // local file.
      EXPECT_EQ(readFile(file), "");
    }
    EXPECT_TRUE(errorContains("not the certificate of the control connection")) << SessionTestEnv::logText();
  }
}

// Both runs deliver all 1000 bytes and a 226 and differ only in how TLS on the data connection
// ends. Without close_notify the end of the data cannot be told from a connection cut by someone
// in between, so the same bytes count as a failed download.
TEST_F(Security, AProtectedDownloadEndingWithoutCloseNotifyFails) {
  for (bool closeNotify : {false, true}) {
    SCOPED_TRACE(closeNotify ? "with close_notify" : "without close_notify");
    SessionTestEnv::reset();
    FtpScript script;
    secureLogin(script)
        .respond("CWD", "250 OK\r\n")
        .expect("PASV")
        .pasv()
        .expect("RETR f.bin")
        .send("150 Opening BINARY mode data connection for f.bin\r\n")
        .acceptData(true)
        .dataSend(std::string(1000, 'x'))
        .dataClose(closeNotify)
        .send("226 Done\r\n");
    ScriptedFtpServer server(script);
    auto session = sessionFor(server, AUTH_TLS_SECURE);
    ASSERT_EQ(session->connect(), 0) << SessionTestEnv::logText();
    // The size agrees with what is sent in both runs, which leaves close_notify as the only thing
    // that can decide the result.
    const host::RemoteInfo info = sizedInfo(1000);
    const int result = session->GetFile("dir/f.bin", local("f.bin"), 1, &info);
    if (closeNotify) {
      EXPECT_EQ(result, host::kFileOk) << SessionTestEnv::logText();
    } else {
      EXPECT_EQ(result, host::kFileReadError);
      EXPECT_TRUE(errorContains("close_notify")) << SessionTestEnv::logText();
    }
  }
}

TEST_F(Security, ADownloadShorterThanAnnouncedFailsAndShorterThanListedWarns) {
  // The count in the 150 reply is binding, the size from the listing is not. With 1000 announced
  // and 400 received the download fails. With 400 announced and received but 1000 listed it
  // succeeds, and the log only notes the difference. Without an announced count the listing is all
  // there is to compare with, and again gives just a note.
  struct Case {
    const char* name;
    const char* reply150;
    uint32_t listedSize;
    int result;
    const char* errorLine;  // an error line must contain it; null: no error line
    const char* logLine;    // a log line must contain it
  } cases[] = {
      {"announced 1000, sent 400", "150 Opening BINARY mode data connection for f.bin (1000 bytes)\r\n", 0,
       host::kFileReadError, "400 of the 1000 bytes", "400 of the 1000 bytes"},
      {"announced 400, sent 400", "150 Opening BINARY mode data connection for f.bin (400 bytes)\r\n", 1000,
       host::kFileOk, nullptr, "fewer bytes than listed"},
      {"not announced, listed 1000", "150 Here it comes\r\n", 1000, host::kFileOk, nullptr,
       "fewer bytes than listed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SessionTestEnv::reset();
    FtpScript script;
    // The server sends 400 bytes and a 226 in each case, so the announced and the listed size are
    // the only things that vary.
    plainLogin(script)
        .respond("CWD", "250 OK\r\n")
        .expect("PASV")
        .pasv()
        .acceptData()
        .respond("RETR f.bin", c.reply150)
        .dataSend(std::string(400, 'x'))
        .dataClose()
        .send("226 Done\r\n");
    ScriptedFtpServer server(script);
    auto session = sessionFor(server);
    ASSERT_EQ(session->connect(), 0) << SessionTestEnv::logText();
    const host::RemoteInfo info = sizedInfo(c.listedSize);
    EXPECT_EQ(session->GetFile("dir/f.bin", local("f.bin"), 1, &info), c.result) << SessionTestEnv::logText();
    if (c.errorLine) {
      EXPECT_TRUE(errorContains(c.errorLine)) << SessionTestEnv::logText();
    } else {
      // A warning must not be logged as an error, so any error line at all fails the case, not
      // just one about the size.
      EXPECT_TRUE(errorLines().empty()) << SessionTestEnv::logText();
    }
    EXPECT_TRUE(SessionTestEnv::logContains(c.logLine)) << SessionTestEnv::logText();
  }
}

// ---------------------------------------------------------------- exchanges that end

TEST_F(Security, ALoginStepIsNeverRepeated) {
  // The script is a function because the cases differ in the number and kind of their steps, not
  // just in a reply text.
  struct Case {
    const char* name;
    ConnectionType type;
    std::function<void(FtpScript&)> script;
    const char* once;  // the command that must go out at most once
  };
  // Each reply is the one that normally leads to the very command it answers: 230 leads to PBSZ,
  // 331 to PASS and 220 to USER. A client that chose its next step from the code alone would send
  // the same command again and again.
  std::vector<Case> cases = {
      {"230 to PBSZ", AUTH_TLS_SECURE,
       [](FtpScript& s) {
         s.send("220 ready\r\n")
             .respond("AUTH TLS", "234 Proceed\r\n")
             .startTls()
             .respond("USER", "331 pw\r\n")
             .respond("PASS", "230 Logged in\r\n");
         // Four answers are ready although one command is expected. A client that repeats itself
         // then shows up as a count above one, not as a script that has run out.
         for (int i = 0; i < 4; ++i) s.respond("PBSZ", "230 Logged in\r\n");
       },
       "PBSZ"},
      {"331 to PASS", NONE,
       [](FtpScript& s) {
         s.send("220 ready\r\n").respond("USER", "331 pw\r\n");
         for (int i = 0; i < 4; ++i) s.respond("PASS", "331 pw\r\n");
       },
       "PASS"},
      {"220 to USER", NONE,
       [](FtpScript& s) {
         s.send("220 ready\r\n");
         for (int i = 0; i < 4; ++i) s.respond("USER", "220 ready\r\n");
       },
       "USER"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SessionTestEnv::reset();
    FtpScript script;
    c.script(script);
    ScriptedFtpServer server(script);
    auto session = sessionFor(server, c.type);
    EXPECT_EQ(session->connect(), -1);
    ASSERT_TRUE(server.waitForClientCloses(1, 5000ms));
    // Exactly one: the command did go out, so the case reached the step it is about, and it was
    // not sent a second time.
    EXPECT_EQ(countStartingWith(server.commands(), c.once), 1u) << ::testing::PrintToString(server.commands());
    EXPECT_TRUE(errorContains("login failed")) << SessionTestEnv::logText();
  }
}

TEST_F(Security, AFloodOfPreliminaryRepliesIsCutOff) {
  // Each reply is 10 bytes long, so 300000 of them make about 3 MB. They are sent in one go after
  // USER, and no final reply ever follows.
  std::string flood;
  for (int i = 0; i < 300000; ++i) flood += "120 wait\r\n";
  FtpScript script;
  script.send("220 ready\r\n").expect("USER").send(flood);
  ScriptedFtpServer server(script);
  auto session = sessionFor(server);
  EXPECT_EQ(session->connect(), -1);
  EXPECT_TRUE(errorContains("replies without a final one")) << SessionTestEnv::logText();
  // The flood has to be stopped by the limit on replies, not by the clock. If the log spoke of a
  // timeout, that limit would not have been what ended it.
  EXPECT_FALSE(SessionTestEnv::logContains("timed out")) << SessionTestEnv::logText();
}

// The reply limit runs from the command to its final reply: blank lines and
// preliminary replies that keep coming do not restart it. The late 331 comes
// well after the limit; a client that waited for it would send PASS.
TEST_F(Security, RepliesThatAreNotFinalDoNotExtendTheReplyLimit) {
  // The limit is 1 s and the fillers come 300 ms apart, ten of them, so the 331 arrives after
  // about 3 s. Every single wait is far below the limit. A timer that started anew with each line
  // read would therefore never run out, while one started with the command ends the login after
  // the third pause or so.
  useShortTimeLimits(1);
  for (const char* filler : {"\r\n", "120 Ready in a while\r\n"}) {
    SCOPED_TRACE(filler);
    SessionTestEnv::reset();
    FtpScript script;
    script.send("220 ready\r\n").expect("USER");
    for (int i = 0; i < 10; ++i) script.send(filler).silence(300ms);
    script.send("331 Password please\r\n").respond("PASS", "230 Logged in\r\n");
    ScriptedFtpServer server(script);
    auto session = sessionFor(server);
    EXPECT_EQ(session->connect(), -1);
    // The wait is longer than in other tests because the server may still be playing about 3 s of
    // pauses when the client gives up.
    ASSERT_TRUE(server.waitForClientCloses(1, 10000ms));
    EXPECT_FALSE(sentAny(server.commands(), "PASS"));
    EXPECT_TRUE(errorContains("timed out")) << SessionTestEnv::logText();
  }
}

// Each reply comes well within the reply limit (3 s), the whole login not
// within its own.
TEST_F(Security, TheWholeLoginHasItsOwnLimit) {
  // Three pauses of 600 ms add up to 1.8 s, more than the 1.5 s allowed. The first two make 1.2 s,
  // so the limit falls in the wait for the reply to PWD, when the user is already logged in.
  useLoginTimeLimit(1500ms);
  FtpScript script;
  script.send("220 ready\r\n")
      .expect("USER")
      .silence(600ms)
      .send("331 Password please\r\n")
      .expect("PASS")
      .silence(600ms)
      .send("230 Logged in\r\n")
      .expect("PWD")
      .silence(600ms)
      .send("257 \"/home/ftp\"\r\n");
  ScriptedFtpServer server(script);
  auto session = sessionFor(server);
  EXPECT_EQ(session->connect(), -1);
  EXPECT_TRUE(errorContains("the login did not complete within 1.5 s")) << SessionTestEnv::logText();
}

// The user takes longer at the password prompt and at the certificate
// question than the limits allow: the limits do not run meanwhile.
TEST_F(Security, TimeTheUserTakesToAnswerDoesNotCountAgainstTheLimits) {
  // Each answer takes 2 s, which uses up the whole reply limit, and the two together take 4 s,
  // more than the 3 s for the login. The login can succeed only if both clocks stand still during
  // both questions.
  useShortTimeLimits(2);
  useLoginTimeLimit(3000ms);
  FtpScript script;
  secureLogin(script);
  ScriptedFtpServer server(script);
  // Has to come before sessionFor(), which copies the password into the connection record. The
  // session then has to ask for it.
  mPassword = "";
  auto session = sessionFor(server, AUTH_TLS_SECURE);
  SessionTestEnv::answerPassword(kPassword);
  SessionTestEnv::answerAfter(2000ms);
  EXPECT_EQ(session->connect(), 0) << SessionTestEnv::logText();
  EXPECT_EQ(SessionTestEnv::passwordQuestions(), 1);
  EXPECT_EQ(SessionTestEnv::certificateQuestions(), 1);
}

// "150" and then nothing on either connection: one limit ends the download,
// the log names that limit, and the connection is not trusted afterwards
// (the server's late replies would answer the next command).
TEST_F(Security, AStalledTransferFailsAfterOneLimitThatTheLogNames) {
  // The second value is the one the log must name as 1.5 s. The server stays silent for 2.5 s, so
  // its 226 comes after the client has given up on the data.
  useTimeLimitsMs(3000, 1500);
  FtpScript first;
  // This script would also answer the CWD and MKD that follow. A client that went on using the old
  // connection would not fail there, so only the number of connections at the end shows that it
  // was dropped.
  plainLogin(first)
      .respond("CWD", "250 OK\r\n")
      .expect("PASV")
      .pasv()
      .acceptData()
      .respond("RETR f.bin", "150 Here it comes\r\n")
      .silence(2500ms)
      .send("226 Done\r\n")
      .respond("CWD /home/ftp", "250 OK\r\n")
      .respond("MKD new", "257 \"/home/ftp/new\" created\r\n");
  ScriptedFtpServer server({first, reconnectionThatMakesNew()});
  auto session = sessionFor(server);
  ASSERT_EQ(session->connect(), 0) << SessionTestEnv::logText();

  // No remote info is passed, so there is no listed size and the missing data alone has to fail
  // the download.
  EXPECT_EQ(session->GetFile("dir/f.bin", local("f.bin"), 1, nullptr), host::kFileReadError);
  EXPECT_TRUE(errorContains("no data for 1.5 s")) << SessionTestEnv::logText();
  EXPECT_TRUE(session->makeDirectory("new")) << SessionTestEnv::logText();
  EXPECT_EQ(server.connectionsAccepted(), 2);
}

TEST_F(Security, A421MarksTheSessionClosedAndTheNextOperationReconnects) {
  useShortTimeLimits(2);
  // The script sends 500 bytes and never closes the data connection. The download therefore cannot
  // end by reaching the end of its data, and the 421 on the control connection has to be noticed
  // while the transfer is running.
  FtpScript first;
  plainLogin(first)
      .respond("CWD", "250 OK\r\n")
      .expect("PASV")
      .pasv()
      .acceptData()
      .respond("RETR f.bin", "150 Here it comes\r\n")
      .dataSend(std::string(500, 'x'))
      .send("421 Service not available, closing control connection\r\n")
      .expect();
  ScriptedFtpServer server({first, reconnectionThatMakesNew()});
  auto session = sessionFor(server);
  ASSERT_EQ(session->connect(), 0) << SessionTestEnv::logText();

  EXPECT_EQ(session->GetFile("dir/f.bin", local("f.bin"), 1, nullptr), host::kFileReadError);
  // The error has to quote the server's own reply, not speak of missing data.
  EXPECT_TRUE(errorContains("421")) << SessionTestEnv::logText();
  EXPECT_TRUE(session->makeDirectory("new")) << SessionTestEnv::logText();
  // One connection for the login and the broken download, one for the directory. The caller did
  // not call connect() again, so makeDirectory opened the second by itself.
  EXPECT_EQ(server.connectionsAccepted(), 2);
}

// ---------------------------------------------------------------- honest errors

TEST_F(Security, ALostConnectionIsReportedAsLostNeverAsNotFound) {
  // Download and upload first change to "dir", so their connection is lost at CWD, before any data
  // connection exists. The rename has no folder in its paths and is lost at RNFR. A caller that
  // was told "not found" instead could take the file for deleted.
  struct Case {
    const char* name;
    const char* lastCommand;  // the server closes on it
    std::function<int(FtpSession&, const std::string&)> run;
    int result;
  } cases[] = {
      {"download", "CWD",
       [](FtpSession& s, const std::string& local) { return s.GetFile("dir/f.bin", local, 1, nullptr); },
       host::kFileReadError},
      {"upload", "CWD",
       [](FtpSession& s, const std::string& local) {
         // The temporary stream is destroyed at the end of this statement, which flushes and
         // closes the file before PutFile reads it.
         std::ofstream(local) << "data";
         return s.PutFile("dir/up.bin", local, 1);
       },
       host::kFileWriteError},
      {"rename", "RNFR", [](FtpSession& s, const std::string&) { return s.renameFile("a", "b"); },
       host::kFileReadError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SessionTestEnv::reset();
    FtpScript script;
    plainLogin(script).expect(c.lastCommand).closeControl();
    ScriptedFtpServer server(script);
    auto session = sessionFor(server);
    ASSERT_EQ(session->connect(), 0) << SessionTestEnv::logText();
    // The case name goes into the file name, for instance "upload.local", so no case sees a file
    // left by another.
    EXPECT_EQ(c.run(*session, local(std::string(c.name) + ".local")), c.result) << SessionTestEnv::logText();
    EXPECT_TRUE(errorContains("the connection to the server was lost")) << SessionTestEnv::logText();
  }
}

TEST_F(Security, EveryArgumentIsCheckedBeforeTheFirstCommandGoesOut) {
  FtpScript script;
  // The server agrees to whatever it receives, so a refusal below can only come from the client.
  plainLogin(script).replyToEverything(250, "Okay.");
  ScriptedFtpServer server(script);
  auto session = sessionFor(server);
  ASSERT_EQ(session->connect(), 0);

  // The first path is fine and only the second has the line break. If each argument were checked
  // when its command is built, CWD and RNFR would already have been sent by the time the second
  // was looked at.
  EXPECT_NE(session->renameFile("dir/a", "dir/b\r\nDELE victim"), host::kFileOk);
  EXPECT_NE(session->GetFile("dir/f\nDELE victim", local("f"), 1, nullptr), host::kFileOk);
  const std::string file = local("up");
  std::ofstream(file) << "data";
  EXPECT_NE(session->PutFile("dir/g\r\nDELE victim", file, 1), host::kFileOk);
  // A lone CR counts as a line break just like LF and CRLF, and so does a break at the very end
  // with nothing after it, as in the next call.
  EXPECT_FALSE(session->deleteFile("dir/x\rDELE victim"));
  EXPECT_FALSE(session->makeDirectory("dir/d\n"));

  // Destroying the session closes the connection, and without that the wait on the next line would
  // time out.
  session.reset();
  ASSERT_TRUE(server.waitForClientCloses(1, 5000ms));
  // The list holds the login and nothing else. Not even a CWD to "dir" may appear, though that
  // part of each path is valid.
  EXPECT_EQ(server.commands(), (std::vector<std::string>{"USER kestrel", "PASS s3cret-pw", "PWD"}));
  EXPECT_TRUE(errorContains("line break")) << SessionTestEnv::logText();
}

TEST_F(Security, FailuresNameTheirRealCause) {
  {
    SCOPED_TRACE("TLS from the first byte against a plain server");
    SessionTestEnv::reset();
    FtpScript script;
    script.send("220 plain ready\r\n").expect();
    ScriptedFtpServer server(script);
    // With this type the client starts the handshake at once, without AUTH, and gets the plain 220
    // line where it expects TLS.
    auto session = sessionFor(server, SSL);
    EXPECT_EQ(session->connect(), -1);
    // "Success" is the system's text for error number 0. It would turn up if a TLS failure were
    // described by an errno that was never set.
    EXPECT_FALSE(SessionTestEnv::logContains("Success")) << SessionTestEnv::logText();
    EXPECT_TRUE(errorContains("TLS handshake")) << SessionTestEnv::logText();
  }
  {
    SCOPED_TRACE("a listing the server confirmed but that did not arrive protected");
    SessionTestEnv::reset();
    FtpScript script;
    // The login agreed on PROT P, but acceptData() is called here without its TLS argument, so the
    // listing comes over an unprotected data connection.
    secureLogin(script)
        .respond("CWD", "250 OK\r\n")
        .expect("PASV")
        .pasv()
        .expect("LIST")
        .send("150 Here it comes\r\n")
        .acceptData()
        .dataSend(kListing)
        .dataClose()
        .send("226 Done\r\n");
    ScriptedFtpServer server(script);
    auto session = sessionFor(server, AUTH_TLS_SECURE);
    ASSERT_EQ(session->connect(), 0);
    DirEntryList entries;
    EXPECT_EQ(session->getDirectoryList("dir", entries), -1);
    // The 226 says that all went well on the server's side. Quoting it as the reason for the
    // failure would mislead the user.
    EXPECT_FALSE(errorContains("226")) << SessionTestEnv::logText();
    EXPECT_TRUE(errorContains("the listing failed")) << SessionTestEnv::logText();
  }
  {
    SCOPED_TRACE("an upload whose data connection the server closed");
    SessionTestEnv::reset();
    FtpScript script;
    // The server closes the data connection right after its 150 and still confirms with 226, so
    // the client has to notice the failure while sending.
    plainLogin(script)
        .respond("CWD", "250 OK\r\n")
        .expect("PASV")
        .pasv()
        .acceptData()
        .respond("STOR up.bin", "150 Send it\r\n")
        .dataClose()
        .send("226 Done\r\n");
    ScriptedFtpServer server(script);
    auto session = sessionFor(server);
    ASSERT_EQ(session->connect(), 0);
    const std::string file = local("up.bin");
    // 8 << 20 is 8388608 bytes. A file of a few bytes could disappear into the socket buffers
    // before the close is noticed, and the upload would then look complete.
    std::ofstream(file, std::ios::binary) << std::string(8 << 20, 'u');
    EXPECT_EQ(session->PutFile("dir/up.bin", file, 0), host::kFileWriteError);
    EXPECT_FALSE(errorContains("226")) << SessionTestEnv::logText();
    EXPECT_TRUE(errorContains("the upload of up.bin failed")) << SessionTestEnv::logText();
  }
  {
    SCOPED_TRACE("a download that broke off halfway");
    SessionTestEnv::reset();
    FtpScript script;
    plainLogin(script)
        .respond("CWD", "250 OK\r\n")
        .expect("PASV")
        .pasv()
        .acceptData()
        .respond("RETR f.bin", "150 Opening BINARY mode data connection for f.bin (100000 bytes)\r\n")
        .dataSend(std::string(50000, 'x'))
        .dataClose()
        .send("226 Done\r\n");
    ScriptedFtpServer server(script);
    auto session = sessionFor(server);
    ASSERT_EQ(session->connect(), 0);
    // Listed and announced size agree at 100000 and the server sends 50000, so the progress has to
    // stop at 50 percent. A jump to 100 at the end would show a broken download as finished.
    const host::RemoteInfo info = sizedInfo(100000);
    EXPECT_EQ(session->GetFile("dir/f.bin", local("f.bin"), 1, &info), host::kFileReadError);
    EXPECT_EQ(SessionTestEnv::lastProgress(), 50);
  }
}

// How the host exits: the library unloads without FsDisconnect. The session
// is freed (under ASan a leak shows), and the server gets not a byte more:
// no QUIT, no close_notify, just the end of the connection. A disconnect, for
// contrast, ends TLS properly.
TEST_F(Security, AnAbandonedSessionSendsNothingMore) {
  // Both runs share the same login and the same checks, so the close_notify count at the end is
  // the one expected difference.
  for (bool abandon : {true, false}) {
    SCOPED_TRACE(abandon ? "abandoned" : "disconnected");
    SessionTestEnv::reset();
    FtpScript script;
    secureLogin(script);
    ScriptedFtpServer server(script);
    auto session = sessionFor(server, AUTH_TLS_SECURE);
    ASSERT_EQ(session->connect(), 0) << SessionTestEnv::logText();
    if (abandon) session->abandon();
    else session->disconnect();
    // The destructor runs after abandon() as well as after disconnect(), and it must not send
    // anything of its own in either case.
    session.reset();
    ASSERT_TRUE(server.waitForClientCloses(1, 5000ms));
    // PWD ends the login, so anything sent later, a QUIT for example, would take its place as the
    // last command. This is expected of both runs.
    EXPECT_EQ(server.commands().back(), "PWD");
    EXPECT_EQ(server.closeNotifiesReceived(), abandon ? 0 : 1);
  }
}

}  // namespace
}  // namespace kestrel::test
