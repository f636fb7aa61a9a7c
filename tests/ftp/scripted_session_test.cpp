// The session against our scripted server: what real servers will not do on
// demand (split replies, odd banners, refusals, closes, silence, a rejected
// certificate, a foreign address in 227).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "tests/ftp/scripted_session_fixture.h"
#include "tests/support/login_script.h"
#include "tests/support/scripted_ftp_server.h"
#include "tests/support/transcript.h"

namespace kestrel::test {
namespace {

using namespace std::chrono_literals;

// The unnamed namespace keeps these constants apart from those of the same name in other test
// sources.
const char kUser[] = "kestrel";
const char kPassword[] = "s3cret-pw";

// Matches the beginning only, so the argument does not matter. An empty list gives false, which
// means that a "never sent" check also passes when no command arrived at all. Tests therefore
// check the result of the operation as well.
bool anyCommandStartsWith(const std::vector<std::string>& commands, const std::string& prefix) {
  return std::any_of(commands.begin(), commands.end(),
                     [&](const std::string& c) { return c.compare(0, prefix.size(), prefix) == 0; });
}

class ScriptedSession : public ScriptedSessionTest {
 protected:
  void SetUp() override {
    // The base resets the environment first. The names set here take effect when sessionFor()
    // builds its record, so a test can replace them until then.
    ScriptedSessionTest::SetUp();
    mUser = kUser;
    mPassword = kPassword;
  }
};

TEST_F(ScriptedSession, LogsInThroughASplitMultiLineBanner) {
  FtpScript script;
  // The reply begins with "220-" and ends only at a line that starts with "220" and a space. The
  // line in the middle starts with three digits too, but a fourth digit follows, so it must be
  // read as text. The first cut falls after "22", inside the code itself, so the client has to
  // join pieces before it can judge a line.
  script.sendChunked("220-Welcome\r\n2024 maintenance window\r\n220 ready\r\n", {2, 9, 14})
      .respond("USER", "331 Password please\r\n")
      .respond("PASS", "230-Hello\r\n230 Logged in\r\n")
      .respond("PWD", "257 \"/home/ftp\" is the current directory\r\n");
  ScriptedFtpServer server(script);
  auto session = sessionFor(server);

  ASSERT_EQ(session->connect(), 0) << SessionTestEnv::logText();
  // If the greeting had been ended too early, its remaining lines would be taken as answers to
  // USER and PASS, and the sequence would no longer come out like this.
  EXPECT_EQ(server.commands(), (std::vector<std::string>{"USER kestrel", "PASS s3cret-pw", "PWD"}));
  EXPECT_TRUE(SessionTestEnv::logContains("PASS *******"));
  // The masked form being present is not enough: the real password must not appear in any other
  // line of the log either.
  EXPECT_FALSE(SessionTestEnv::logContains(kPassword));
}

TEST_F(ScriptedSession, RefusedLoginsFail) {
  // Each case names the command that would follow if the refusal were overlooked, and the test
  // checks that it was not sent.
  struct Case {
    const char* name;
    ConnectionType type;
    FtpScript script;
    const char* neverSent;
  };
  std::vector<Case> cases;
  {
    FtpScript s;
    s.send("220 ready\r\n").respond("USER", "331 pw\r\n").respond("PASS", "530 Login incorrect\r\n");
    cases.push_back({"530 at PASS", NONE, s, "PWD"});
  }
  {
    FtpScript s;
    // A server without AUTH must not lead to a login in the clear. With AUTH_TLS the client has to
    // stop here, before the user name goes out.
    s.send("220 ready\r\n").respond("AUTH TLS", "500 AUTH not understood\r\n");
    cases.push_back({"500 at AUTH", AUTH_TLS, s, "USER"});
  }
  {
    FtpScript s;
    // 332 is an intermediate reply like 331 but asks for an account, which the session does not
    // supply. It must end the login and not be taken as permission to go on.
    s.send("220 ready\r\n").respond("USER", "331 pw\r\n").respond("PASS", "332 Need account\r\n");
    cases.push_back({"332 at PASS", NONE, s, "PWD"});
  }
  {
    FtpScript s;
    // The 421 comes in place of the greeting, so the client must not send even its first command.
    s.send("421 Too many users\r\n").closeControl();
    cases.push_back({"421 and close", NONE, s, "USER"});
  }
  for (Case& c : cases) {
    SessionTestEnv::reset();
    ScriptedFtpServer server(c.script);
    auto session = sessionFor(server, c.type);
    EXPECT_EQ(session->connect(), -1) << c.name;
    // Gives the server up to 2 s to finish its script, so that a command sent by mistake has time
    // to reach the record before it is examined.
    server.waitUntilScriptsDone(2000ms);
    EXPECT_FALSE(anyCommandStartsWith(server.commands(), c.neverSent)) << c.name;
    EXPECT_TRUE(SessionTestEnv::logContains("6:")) << c.name << ": no error line\n" << SessionTestEnv::logText();
  }
}

TEST_F(ScriptedSession, AcceptedCertificateLeadsToProtectedLogin) {
  // One table serves both sides: script() turns it into what the server plays, and sentAsWritten()
  // compares the commands received with the same rows. A step added here changes both together.
  const Transcript talk = {
      {kGreeting, "220 ready\r\n"},
      {"AUTH TLS", "234 Proceed\r\n", Then::kStartTls},
      {"USER kestrel", "331 pw\r\n"},
      {"PASS s3cret-pw", "230 ok\r\n"},
      {"PBSZ 0", "200 PBSZ=0\r\n"},
      {"PROT P", "200 Protection set\r\n"},
      {"PWD", "257 \"/\"\r\n"},
  };
  ScriptedFtpServer server(talk.script());
  auto session = sessionFor(server, AUTH_TLS_SECURE);

  ASSERT_EQ(session->connect(), 0) << SessionTestEnv::logText() << ::testing::PrintToString(server.errors());
  // The certificate is put to the user once for the whole login, although several commands follow
  // under its protection.
  EXPECT_EQ(SessionTestEnv::certificateQuestions(), 1);
  // Every command after AUTH was read by the server over TLS.
  EXPECT_TRUE(sentAsWritten(talk, server.commands()));
  EXPECT_TRUE(server.errors().empty()) << ::testing::PrintToString(server.errors());
}

TEST_F(ScriptedSession, RejectedCertificateSendsNoUser) {
  // The table ends at the handshake. Any command sent after the rejection would have no row here
  // and fail the comparison.
  const Transcript talk = {
      {kGreeting, "220 ready\r\n"},
      {"AUTH TLS", "234 Proceed\r\n", Then::kStartTls},
  };
  ScriptedFtpServer server(talk.script());
  SessionTestEnv::answerCertificate(false);
  auto session = sessionFor(server, AUTH_TLS);

  EXPECT_EQ(session->connect(), -1);
  // One question also shows that a "no" is final, with no second attempt that asks again.
  EXPECT_EQ(SessionTestEnv::certificateQuestions(), 1);
  server.waitUntilScriptsDone(2000ms);
  EXPECT_TRUE(sentAsWritten(talk, server.commands()));
}

// The server agrees to TLS with its 234 and then does not take part in the handshake. It either
// sends a plain reply or closes the connection, and the client must not return to plain commands
// in either case.
TEST_F(ScriptedSession, FailedHandshakeSendsNothingInTheClear) {
  useShortTimeLimits(2);
  struct Case {
    const char* name;
    std::string afterAuth;  // what the server sends instead of a handshake
  } cases[] = {
      {"plain text", "331 not tls\r\n"},
      {"close", ""},
  };
  for (const Case& c : cases) {
    // Clears the log and the question count of the previous case, because both are checked again
    // below.
    SessionTestEnv::reset();
    FtpScript script;
    script.send("220 ready\r\n").respond("AUTH TLS", "234 Proceed\r\n");
    if (c.afterAuth.empty()) script.closeControl();
    else script.send(c.afterAuth);
    ScriptedFtpServer server(script);
    auto session = sessionFor(server, AUTH_TLS);

    EXPECT_EQ(session->connect(), -1) << c.name;
    // Stopping the server first means that its record no longer changes while it is read.
    server.stop();
    // After "AUTH TLS" only the TLS ClientHello went out: no command in the clear.
    for (const std::string& command : server.commands()) {
      // Searches the whole entry and not just its start, because the bytes of the ClientHello may
      // stand in front of any text the server recorded.
      EXPECT_EQ(command.find("USER"), std::string::npos) << c.name;
      EXPECT_EQ(command.find(kPassword), std::string::npos) << c.name;
    }
    EXPECT_EQ(SessionTestEnv::certificateQuestions(), 0) << c.name;
    // The closed connection, too, has to be classed as a TLS failure and not as a plain loss, so
    // that the user learns at which step it went wrong.
    EXPECT_EQ(session->lastResult().why(), ExchangeResult::Why::kTls)
        << c.name << ": " << session->lastResult().toString() << "\n" << SessionTestEnv::logText();
  }
}

TEST_F(ScriptedSession, ArgumentsWithLineBreaksAreNeverSent) {
  FtpScript script = loginScript();
  // Whatever reached the server would be answered with 250, so an operation can fail only because
  // the client refused it.
  script.replyToEverything(250, "Okay.");
  ScriptedFtpServer server(script);
  auto session = sessionFor(server);
  ASSERT_EQ(session->connect(), 0);

  // Asks the session anew on each call, so every check below is about the operation just before
  // it. kNotSent tells a refusal by the client from an error reply by the server.
  auto why = [&] { return session->lastResult().why(); };
  const auto kNotSent = ExchangeResult::Why::kNotSent;
  EXPECT_FALSE(session->makeDirectory("a\r\nDELE victim"));
  EXPECT_EQ(why(), kNotSent) << "MKD";
  EXPECT_FALSE(session->deleteFile("b\nc"));
  EXPECT_EQ(why(), kNotSent) << "DELE";
  EXPECT_FALSE(session->removeDirectory("dir\r/x"));
  EXPECT_EQ(why(), kNotSent) << "RMD";
  EXPECT_NE(session->GetFile("f\nDELE victim", "/tmp/kestrel-never-written", 1, nullptr), 0);
  EXPECT_EQ(why(), kNotSent) << "RETR";
  // The source is a file that normally exists on Linux, so the upload is not refused for want of a
  // local file, which would hide whether the name was checked.
  EXPECT_NE(session->PutFile("g\r\nDELE victim", "/etc/hostname", 1), 0);
  EXPECT_EQ(why(), kNotSent) << "STOR";
  EXPECT_NE(session->renameFile("x\n", "y"), 0);
  EXPECT_EQ(why(), kNotSent) << "RNFR";
  EXPECT_FALSE(session->site("CHMOD 644\r\nDELE victim", "f"));
  EXPECT_EQ(why(), kNotSent) << "SITE";

  server.stop();
  for (const std::string& command : server.commands()) {
    // Two separate checks: the text behind the line break must not arrive, and neither may the
    // command itself. The second catches a client that cuts the argument at the break and sends,
    // say, "MKD a".
    EXPECT_EQ(command.find("victim"), std::string::npos) << command;
    EXPECT_FALSE(command.rfind("MKD", 0) == 0 || command.rfind("DELE", 0) == 0 ||
                 command.rfind("RMD", 0) == 0 || command.rfind("RETR", 0) == 0 ||
                 command.rfind("STOR", 0) == 0 || command.rfind("RNFR", 0) == 0 ||
                 command.rfind("SITE", 0) == 0)
        << command;
  }
}

TEST_F(ScriptedSession, UserNameWithLineBreakIsNotSent) {
  FtpScript script;
  // The script has only the greeting, since no command is expected to follow it.
  script.send("220 ready\r\n");
  ScriptedFtpServer server(script);
  mUser = "bob\r\nSITE EXEC x";
  auto session = sessionFor(server);
  EXPECT_EQ(session->connect(), -1);
  server.stop();
  // The list has to be empty. Sending just the part before the break, "USER bob", would be a login
  // under a different name.
  EXPECT_TRUE(server.commands().empty()) << ::testing::PrintToString(server.commands());
}

TEST_F(ScriptedSession, RefusedCwdFailsTheOperation) {
  FtpScript script = loginScript();
  // One refusal for each of the two operations below, because both have to change directory first.
  script.respond("CWD", "550 No such directory\r\n").respond("CWD", "550 No such directory\r\n");
  ScriptedFtpServer server(script);
  auto session = sessionFor(server);
  ASSERT_EQ(session->connect(), 0);

  DirEntryList entries;
  EXPECT_EQ(session->getDirectoryList("missing", entries), -1);
  // The delete works by changing to "missing" and then naming just "f.txt". Going on after the
  // refused CWD would delete a file of that name in whatever directory the session was in.
  EXPECT_FALSE(session->deleteFile("missing/f.txt"));
  server.stop();
  EXPECT_FALSE(anyCommandStartsWith(server.commands(), "PASV"));
  EXPECT_FALSE(anyCommandStartsWith(server.commands(), "DELE"));
}

TEST_F(ScriptedSession, IdleCloseIsNoticedBeforeTheNextCommand) {
  FtpScript first = loginScript();
  // The idle close comes once the login, FEAT included, is over.
  first.respond("FEAT", "502 Not implemented\r\n").send("421 Timeout.\r\n").closeControl();
  FtpScript second = loginScript();
  // The new connection starts without the old one's state, so the directory is set before the MKD,
  // whose relative name depends on it.
  second.respond("CWD /home/ftp", "250 ok\r\n").respond("MKD new", "257 \"/home/ftp/new\" created\r\n");
  ScriptedFtpServer server({first, second});
  auto session = sessionFor(server);
  ASSERT_EQ(session->connect(), 0);
  // The 421 sent and the connection closed, before the next command.
  ASSERT_TRUE(server.waitUntilPlayed(0, 10s));

  // The caller sees one successful call. The closed connection is found and replaced inside it.
  EXPECT_TRUE(session->makeDirectory("new")) << SessionTestEnv::logText();
  EXPECT_EQ(server.connectionsAccepted(), 2);
  // The record covers both connections in the order of arrival, so the last entry belongs to the
  // second one.
  std::vector<std::string> commands = server.commands();
  // The MKD went only to the new connection, after its login.
  EXPECT_EQ(std::count(commands.begin(), commands.end(), "MKD new"), 1);
  EXPECT_EQ(commands.back(), "MKD new");
}

// A reconnect of the same session (after an idle close, or for fresh TLS
// tickets) logs in with the password the user typed, without asking again.
TEST_F(ScriptedSession, ReconnectUsesThePasswordAnsweredAtThePrompt) {
  FtpScript first = loginScript();
  // The idle close comes once the login, FEAT included, is over.
  first.respond("FEAT", "502 Not implemented\r\n").send("421 Timeout.\r\n").closeControl();
  FtpScript second;
  // The second login is written out because its PASS step names the full password. A reconnect
  // with any other password would not match the script, and server.errors() would show it.
  second.send("220 ready\r\n")
      .respond("USER", "331 Password please\r\n")
      .respond("PASS typed-pw", "230 Logged in\r\n")
      .respond("PWD", "257 \"/home/ftp\" is the current directory\r\n")
      .respond("CWD /home/ftp", "250 ok\r\n")
      .respond("MKD new", "257 \"/home/ftp/new\" created\r\n");
  ScriptedFtpServer server({first, second});
  // Cleared before sessionFor() builds the record, so that the session has to ask. The answer is
  // prepared before connect(), which is when the question comes.
  mPassword = "";
  auto session = sessionFor(server);
  SessionTestEnv::answerPassword("typed-pw");
  ASSERT_EQ(session->connect(), 0) << SessionTestEnv::logText();
  ASSERT_TRUE(server.waitUntilPlayed(0, 10s));

  EXPECT_TRUE(session->makeDirectory("new")) << SessionTestEnv::logText();
  EXPECT_EQ(server.connectionsAccepted(), 2);
  // There are two logins but only one question, so the typed password was kept for the life of the
  // session.
  EXPECT_EQ(SessionTestEnv::passwordQuestions(), 1);
  EXPECT_TRUE(server.errors().empty()) << ::testing::PrintToString(server.errors());
  // A typed password needs the same masking in the log as one from the connection record.
  EXPECT_FALSE(SessionTestEnv::logContains("typed-pw")) << SessionTestEnv::logText();
}

TEST_F(ScriptedSession, SilentServerTimesOutAndTheNextOperationReconnects) {
  // The limit is 2 s and the server stays silent for 2.5 s, so the client gives up before the
  // script ends.
  useShortTimeLimits(2);
  FtpScript first = loginScript();
  // The silence begins once the login, FEAT included, is over.
  first.respond("FEAT", "502 Not implemented\r\n").silence(2500ms);
  FtpScript second = loginScript();
  // The reconnect restores the last directory, then the delete changes to its own.
  second.respond("CWD", "250 ok\r\n").respond("CWD", "250 ok\r\n").respond("DELE f", "250 Deleted\r\n");
  ScriptedFtpServer server({first, second});
  auto session = sessionFor(server);
  ASSERT_EQ(session->connect(), 0);

  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(session->makeDirectory("x"));
  auto waited = std::chrono::steady_clock::now() - start;
  // The lower bound leaves 100 ms below the limit for timer tolerance and shows that the client
  // really waited. The upper bound of 4 s equals two full limits, so a second wait after the first
  // would fail the test.
  EXPECT_GE(waited, 1900ms);
  EXPECT_LT(waited, 4000ms);
  EXPECT_EQ(session->lastResult().why(), ExchangeResult::Why::kTimedOut)
      << session->lastResult().toString() << "\n" << SessionTestEnv::logText();

  // The timed-out connection cannot be used again, since a late answer to MKD would be taken as
  // the answer to this delete.
  EXPECT_TRUE(session->deleteFile("f")) << SessionTestEnv::logText();
  EXPECT_EQ(server.connectionsAccepted(), 2);
}

TEST_F(ScriptedSession, SilentServerAtLoginFailsTheConnect) {
  useShortTimeLimits(1);
  // The silence lasts 3 s and the client must be done in under 2.5 s. It therefore has to stop by
  // its own 1 s limit and not because the server ended the connection.
  FtpScript script;
  script.silence(3000ms);
  ScriptedFtpServer server(script);
  auto session = sessionFor(server);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(session->connect(), -1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms);
  EXPECT_EQ(session->lastResult().why(), ExchangeResult::Why::kTimedOut) << session->lastResult().toString();
}

TEST_F(ScriptedSession, ListingConnectsToTheControlServerAnd125IsPreliminary) {
  FtpScript script = loginScript();
  // The 227 names a host that is not the control server. The client may use only the port from it,
  // or the data connection would never reach this server's acceptData(). The 125 must be read as
  // preliminary, with the 226 as the reply that completes LIST.
  script.respond("CWD /home/ftp/dir", "250 ok\r\n")
      .expect("PASV")
      .pasv("10.9.8.7")
      .acceptData()
      .respond("LIST", "125 Data connection already open\r\n")
      .dataSend("-rw-r--r--    1 1001     1001            4 Mar 04  2019 old.txt\r\n"
                "drwxr-xr-x    2 1001     1001         4096 Dec 20 22:42 sub\r\n")
      .dataClose()
      .send("226 Transfer complete\r\n")
      .respond("CWD /home/ftp", "250 ok\r\n")
      .respond("MKD new", "257 \"/home/ftp/new\" created\r\n");
  ScriptedFtpServer server(script);
  auto session = sessionFor(server);
  ASSERT_EQ(session->connect(), 0);

  DirEntryList entries;
  EXPECT_EQ(session->getDirectoryList("dir", entries), 1) << SessionTestEnv::logText()
                                                          << ::testing::PrintToString(server.errors());
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries.front().mName, "old.txt");
  // The foreign address is not used, but the log still has to show what the server sent.
  EXPECT_TRUE(SessionTestEnv::logContains("10.9.8.7")) << SessionTestEnv::logText();
  // The listing's 226 ended the listing, not the next operation.
  EXPECT_TRUE(session->makeDirectory("new")) << SessionTestEnv::logText();
}

// A Windows server (IIS) lists in the DOS form: read as it is, names exact.
TEST_F(ScriptedSession, WindowsStyleListingGivesExactEntries) {
  // The greeting is passed in because this script imitates another kind of server. The directory
  // is the same one the CWD below builds on.
  FtpScript script = loginScript("/home/ftp", "220 Microsoft FTP Service\r\n");
  script.respond("CWD /home/ftp/dir", "250 CWD command successful.\r\n")
      .expect("PASV")
      .pasv()
      .acceptData()
      .respond("LIST", "125 Data connection already open; Transfer starting.\r\n")
      .dataSend("12-21-26  04:46AM       <DIR>          name\r\n"
                "12-21-26  04:46AM              1234 name with  spaces.txt\r\n"
                "01-02-2026  16:05          5368709120 big.bin\r\n"
                "12-20-26  10:00PM                 3  lead.txt\r\n")
      .dataClose()
      .send("226 Transfer complete.\r\n");
  ScriptedFtpServer server(script);
  auto session = sessionFor(server);
  ASSERT_EQ(session->connect(), 0);

  DirEntryList entries;
  ASSERT_EQ(session->getDirectoryList("dir", entries), 1) << SessionTestEnv::logText()
                                                          << ::testing::PrintToString(server.errors());
  // The fields are compared one by one below and not as a whole, so a failure names the entry and
  // the property that is wrong.
  struct Expected {
    std::string name;
    uint32_t attributes;
    uint64_t size;
  };
  // The names are the hard part. Only one space separates the size from the name, so the second
  // space before "lead.txt" belongs to the name, as do the two inside "name with  spaces.txt". The
  // size 5368709120 is 5 GiB and would be cut off in 32 bits. A directory has no size column and
  // gets 0.
  const std::vector<Expected> expected = {{"name", host::kAttrDirectory, 0},
                                          {"name with  spaces.txt", host::kAttrNormal, 1234},
                                          {"big.bin", host::kAttrNormal, 5368709120ULL},
                                          {" lead.txt", host::kAttrNormal, 3}};
  // Has to stop the test on a mismatch, because the loop below advances an iterator over entries
  // without checking for its end.
  ASSERT_EQ(entries.size(), expected.size());
  auto it = entries.begin();
  for (const Expected& e : expected) {
    EXPECT_EQ(it->mName, e.name);
    EXPECT_EQ(it->mAttributes, e.attributes) << e.name;
    EXPECT_EQ(it->mSize, e.size) << e.name;
    // Checks only that the date was understood, for years of two and of four digits and for times
    // with and without AM or PM. The value itself is not compared.
    EXPECT_NE(it->mTime, host::kNoTime) << e.name;
    ++it;
  }
}

}  // namespace
}  // namespace kestrel::test
