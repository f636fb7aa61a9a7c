// What the session makes of the server's FEAT answer: machine listings,
// EPSV and UTF-8, each with the base commands as the fallback.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/ftp/scripted_session_fixture.h"
#include "tests/support/scripted_ftp_server.h"

namespace kestrel::test {
namespace {

// Plays fixed FTP conversations to a session and checks the entries, log lines and commands that
// come of them. Each script is written out whole before the session connects, and its steps stand
// in the order the session is to take them, so a change to the session's command order means a
// change to the scripts. Tests that need extensions start from one shared login and append their
// listings to it. What a server refuses is remembered for the session, so the fallback tests make
// two listings on one connection: the first shows the change of command, the second that the
// refused one is not tried again.
const char kFeatures[] =
    "211-Features:\r\n"
    " EPSV\r\n"
    " MLST type*;size*;modify*;UNIX.mode*;\r\n"
    " UTF8\r\n"
    "211 End\r\n";

// The conversation up to the point where a listing can start. The PWD reply makes /home/ftp the
// starting folder, which is why a listing of "dir" is scripted as CWD /home/ftp/dir. OPTS UTF8 ON
// comes last because the feature list names UTF8; utf8Reply lets a test refuse it.
FtpScript loginWithFeatures(const std::string& utf8Reply = "200 UTF8 set to on\r\n") {
  FtpScript script;
  script.send("220 ready\r\n")
      .respond("USER", "331 Password please\r\n")
      .respond("PASS", "230 Logged in\r\n")
      .respond("PWD", "257 \"/home/ftp\" is the current directory\r\n")
      .respond("FEAT", kFeatures)
      .respond("OPTS UTF8 ON", utf8Reply);
  return script;
}

// Three lines that give two entries: the cdir line describes the listed folder itself and must be
// dropped. In the second line a single space ends the facts and all after it is the name, so the
// two spaces there leave " lead;x " with its leading space, semicolon and trailing space. A parser
// that trims, or splits at the last semicolon, fails on it.
const char kMachineListing[] =
    "type=cdir;modify=20261221044600;UNIX.mode=0755; .\r\n"
    "type=file;size=3;modify=20261221044600;UNIX.mode=0644;  lead;x \r\n"
    "type=dir;modify=20261221044600;UNIX.mode=0755; sub\r\n";
const char kUnixListing[] = "-rw-r--r--    1 1001     1001            4 Mar 04  2019 old.txt\r\n";

class ScriptedFeatures : public ScriptedSessionTest {
 protected:
  // Keeps the order of the entries, so comparisons check the order of the listing as well as the
  // names.
  std::vector<std::string> names(const DirEntryList& entries) {
    std::vector<std::string> result;
    for (const DirEntry& entry : entries) result.push_back(entry.mName);
    return result;
  }
};

TEST_F(ScriptedFeatures, ListsWithMlsdOverEpsvWhenTheServerOffersBoth) {
  FtpScript script = loginWithFeatures();
  script.respond("CWD /home/ftp/dir", "250 ok\r\n")
      .expect("EPSV")
      .epsv()
      .acceptData()
      .respond("MLSD", "150 Opening data connection\r\n")
      .dataSend(kMachineListing)
      .dataClose()
      .send("226 Transfer complete\r\n");
  ScriptedFtpServer server(script);
  auto session = sessionFor(server);
  // The two calls report success differently: connect() returns 0, getDirectoryList() returns 1.
  ASSERT_EQ(session->connect(), 0) << SessionTestEnv::logText();

  DirEntryList entries;
  ASSERT_EQ(session->getDirectoryList("dir", entries), 1)
      << SessionTestEnv::logText() << ::testing::PrintToString(server.errors());
  EXPECT_EQ(names(entries), (std::vector<std::string>{" lead;x ", "sub"}));
  // The last entry is "sub", whose type=dir fact has to arrive as the directory attribute and
  // nothing else.
  EXPECT_EQ(entries.back().mAttributes, host::kAttrDirectory);
  EXPECT_TRUE(SessionTestEnv::logContains("the server offers: EPSV MLST")) << SessionTestEnv::logText();
}

TEST_F(ScriptedFeatures, ARefusedMlsdFallsBackToListForTheRestOfTheSession) {
  // The refused MLSD has used up its EPSV, so LIST needs a second EPSV, but no second CWD because
  // the session is already in the folder. The listing of /home/ftp then goes from EPSV straight to
  // LIST. The data connection is accepted only for the LIST rounds here.
  FtpScript script = loginWithFeatures();
  script.respond("CWD /home/ftp/dir", "250 ok\r\n")
      .expect("EPSV")
      .epsv()
      .respond("MLSD", "500 Unknown command\r\n")
      .expect("EPSV")
      .epsv()
      .acceptData()
      .respond("LIST", "150 Here it comes\r\n")
      .dataSend(kUnixListing)
      .dataClose()
      .send("226 Transfer complete\r\n")
      .respond("CWD /home/ftp", "250 ok\r\n")
      .expect("EPSV")
      .epsv()
      .acceptData()
      .respond("LIST", "150 Here it comes\r\n")
      .dataSend(kUnixListing)
      .dataClose()
      .send("226 Transfer complete\r\n");
  ScriptedFtpServer server(script);
  auto session = sessionFor(server);
  ASSERT_EQ(session->connect(), 0) << SessionTestEnv::logText();

  DirEntryList first;
  ASSERT_EQ(session->getDirectoryList("dir", first), 1) << SessionTestEnv::logText()
                                                         << ::testing::PrintToString(server.errors());
  EXPECT_EQ(names(first), std::vector<std::string>{"old.txt"});
  DirEntryList second;
  ASSERT_EQ(session->getDirectoryList("", second), 1) << SessionTestEnv::logText()
                                                       << ::testing::PrintToString(server.errors());
  EXPECT_EQ(names(second), std::vector<std::string>{"old.txt"});
  EXPECT_TRUE(server.errors().empty()) << ::testing::PrintToString(server.errors());
  // The refusal is a step on the way, not a failure the user must see.
  EXPECT_FALSE(SessionTestEnv::logContains("6:CommandChannel: the listing failed")) << SessionTestEnv::logText();
}

TEST_F(ScriptedFeatures, ARefusedEpsvFallsBackToPasvAtOnceAndForTheSession) {
  // Two refusals in one session: 504 for OPTS UTF8 ON and 500 for EPSV. PASV follows within the
  // same listing, and the second listing opens with PASV. MLSD stays in use in both, since how the
  // data connection is made and which listing command is sent are separate choices.
  FtpScript script = loginWithFeatures("504 Not now\r\n");
  script.respond("CWD /home/ftp/dir", "250 ok\r\n")
      .respond("EPSV", "500 EPSV not understood\r\n")
      .expect("PASV")
      .pasv()
      .acceptData()
      .respond("MLSD", "150 Opening data connection\r\n")
      .dataSend(kMachineListing)
      .dataClose()
      .send("226 Transfer complete\r\n")
      .respond("CWD /home/ftp", "250 ok\r\n")
      .expect("PASV")
      .pasv()
      .acceptData()
      .respond("MLSD", "150 Opening data connection\r\n")
      .dataSend(kMachineListing)
      .dataClose()
      .send("226 Transfer complete\r\n");
  ScriptedFtpServer server(script);
  auto session = sessionFor(server);
  ASSERT_EQ(session->connect(), 0) << SessionTestEnv::logText();
  // A refused OPTS UTF8 ON is noted and changes nothing.
  EXPECT_TRUE(SessionTestEnv::logContains("refused OPTS UTF8 ON")) << SessionTestEnv::logText();

  DirEntryList first;
  ASSERT_EQ(session->getDirectoryList("dir", first), 1) << SessionTestEnv::logText()
                                                         << ::testing::PrintToString(server.errors());
  DirEntryList second;
  ASSERT_EQ(session->getDirectoryList("", second), 1) << SessionTestEnv::logText()
                                                       << ::testing::PrintToString(server.errors());
  EXPECT_EQ(names(second), (std::vector<std::string>{" lead;x ", "sub"}));
  EXPECT_TRUE(server.errors().empty()) << ::testing::PrintToString(server.errors());
}

TEST_F(ScriptedFeatures, AServerWithoutFeatGetsPasvAndList) {
  // With FEAT refused, neither OPTS UTF8 ON, EPSV nor MLSD is part of the script: the session must
  // not try an extension the server has not named.
  FtpScript script;
  script.send("220 ready\r\n")
      .respond("USER", "331 Password please\r\n")
      .respond("PASS", "230 Logged in\r\n")
      .respond("PWD", "257 \"/home/ftp\" is the current directory\r\n")
      .respond("FEAT", "500 FEAT not understood\r\n")
      .respond("CWD /home/ftp/dir", "250 ok\r\n")
      .expect("PASV")
      .pasv()
      .acceptData()
      .respond("LIST", "150 Here it comes\r\n")
      .dataSend(kUnixListing)
      .dataClose()
      .send("226 Transfer complete\r\n");
  ScriptedFtpServer server(script);
  auto session = sessionFor(server);
  ASSERT_EQ(session->connect(), 0) << SessionTestEnv::logText();
  DirEntryList entries;
  ASSERT_EQ(session->getDirectoryList("dir", entries), 1) << SessionTestEnv::logText()
                                                           << ::testing::PrintToString(server.errors());
  EXPECT_EQ(names(entries), std::vector<std::string>{"old.txt"});
  EXPECT_TRUE(server.errors().empty()) << ::testing::PrintToString(server.errors());
}

// A FEAT reply of megabytes: the log gets its first lines and one line
// saying the rest is left out, then the cut; the session says which bound
// the server went past, not that the server closed.
TEST_F(ScriptedFeatures, AnEndlessFeatReplyIsLoggedByItsFirstLinesAndTheCut) {
  // Each feature line is 60 bytes, so 10 MiB takes about 175,000 of them, and no closing "211 End"
  // ever comes. The 1024 KiB bound is passed after roughly 17,000 lines, far more than the log may
  // show.
  std::string flood = "211-Features:\r\n";
  while (flood.size() < (10u << 20)) flood += " XFEATURE-THAT-NO-CLIENT-KNOWS-BUT-IS-SENT-AGAIN-AND-AGAIN\r\n";
  FtpScript script;
  script.send("220 ready\r\n")
      .respond("USER", "331 Password please\r\n")
      .respond("PASS", "230 Logged in\r\n")
      .respond("PWD", "257 \"/home/ftp\" is the current directory\r\n")
      .respond("FEAT", flood);
  ScriptedFtpServer server(script);
  auto session = sessionFor(server);
  // The result is not asserted; what counts is the log and lastResult() after the cut.
  session->connect();
  const std::vector<std::string> lines = SessionTestEnv::logLines();
  size_t featureLines = 0;
  // The comparison adds 1 for a line that holds the text and 0 otherwise.
  for (const std::string& line : lines) featureLines += line.find("XFEATURE") != std::string::npos;
  // Both ends matter: more than 10 lines show that the start of the reply is logged, at most 100
  // that the flood is not.
  EXPECT_GT(featureLines, 10u);
  EXPECT_LE(featureLines, 100u) << lines.size() << " lines in the log";
  EXPECT_TRUE(SessionTestEnv::logContains("the rest of it is not logged")) << featureLines;
  EXPECT_TRUE(SessionTestEnv::logContains("or a reply longer than 1024 KiB; closing the connection"));
  // The reason alone is kClosed, so bound() has to carry the text that tells which limit ended the
  // exchange.
  EXPECT_EQ(session->lastResult().why(), ExchangeResult::Why::kClosed);
  EXPECT_NE(session->lastResult().bound().find("a reply longer than 1024 KiB"), std::string::npos)
      << session->lastResult().bound();
}

// MLSD is given up at its first failure, refused or unreadable, and the
// same listing is made with LIST at once on the same connection; MLSD is
// never sent again in the session.
TEST_F(ScriptedFeatures, MlsdIsGivenUpAtTheFirstSignAndListFollowsAtOnce) {
  struct Case {
    const char* name;
    // Appends only the failing MLSD round, from its EPSV on; CWD before it and LIST after it are
    // the same for both cases. The lambdas capture nothing, so they convert to this plain function
    // pointer.
    void (*mlsd)(FtpScript&);
  } cases[] = {
      {"500 with the data connection accepted",
       [](FtpScript& s) { s.expect("EPSV").epsv().acceptData().respond("MLSD", "500 Unknown command\r\n"); }},
      {"no line readable", [](FtpScript& s) {
         // The server reports full success, 150 and then 226, so only the unreadable lines can
         // make the session give MLSD up.
         s.expect("EPSV").epsv().acceptData().respond("MLSD", "150 Here\r\n");
         s.dataSend("this is no machine listing\r\nnor this\r\n").dataClose().send("226 Done\r\n");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the previous case left, so that the log shown on a failure belongs to this case.
    SessionTestEnv::reset();
    FtpScript script = loginWithFeatures();
    script.respond("CWD /home/ftp/dir", "250 ok\r\n");
    c.mlsd(script);
    for (int listing = 0; listing < 2; ++listing) {
      // Only the second listing changes folder: the first LIST follows the failed MLSD in the
      // folder already entered.
      if (listing == 1) script.respond("CWD /home/ftp", "250 ok\r\n");
      script.expect("EPSV").epsv().acceptData().respond("LIST", "150 Here it comes\r\n");
      script.dataSend(kUnixListing).dataClose().send("226 Transfer complete\r\n");
    }
    ScriptedFtpServer server(script);
    auto session = sessionFor(server);
    ASSERT_EQ(session->connect(), 0) << SessionTestEnv::logText();
    DirEntryList first;
    EXPECT_EQ(session->getDirectoryList("dir", first), 1) << SessionTestEnv::logText();
    EXPECT_EQ(names(first), std::vector<std::string>{"old.txt"});
    DirEntryList second;
    EXPECT_EQ(session->getDirectoryList("", second), 1) << SessionTestEnv::logText();
    EXPECT_EQ(names(second), std::vector<std::string>{"old.txt"});
    const std::vector<std::string> sent = server.commands();
    // Two listings, yet one MLSD: the first tries it and falls back, the second does not ask. LIST
    // therefore goes out twice. The scripts say just "LIST" while the command recorded is "LIST
    // -a", so a scripted command need not be the whole line.
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "MLSD"), 1) << ::testing::PrintToString(sent);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "LIST -a"), 2) << ::testing::PrintToString(sent);
    // Counts control connections only, as each case also opens three data connections. One means
    // the fallback did not log in again.
    EXPECT_EQ(server.connectionsAccepted(), 1);
    EXPECT_TRUE(server.errors().empty()) << ::testing::PrintToString(server.errors());
  }
}

// A LIST of which no line can be read is a failed listing, never an empty
// folder; the error names the server.
TEST_F(ScriptedFeatures, AnUnreadableListIsAFailedListing) {
  FtpScript script;
  // The transfer itself succeeds, ending in 226, so the failure has to come from reading the
  // lines. LIST is the last resort, and no further command is scripted after it.
  script.send("220 ready\r\n")
      .respond("USER", "331 Password please\r\n")
      .respond("PASS", "230 Logged in\r\n")
      .respond("PWD", "257 \"/home/ftp\" is the current directory\r\n")
      .respond("CWD /home/ftp/dir", "250 ok\r\n")
      .expect("PASV")
      .pasv()
      .acceptData()
      .respond("LIST", "150 Here it comes\r\n")
      .dataSend("garbage that is no listing\r\n")
      .dataClose()
      .send("226 Transfer complete\r\n");
  ScriptedFtpServer server(script);
  auto session = sessionFor(server);
  ASSERT_EQ(session->connect(), 0) << SessionTestEnv::logText();
  DirEntryList entries;
  // Any result but 1 will do. Taking this for an empty folder would return 1 with no entries, so
  // the empty list alone would not show the difference.
  EXPECT_NE(session->getDirectoryList("dir", entries), 1) << SessionTestEnv::logText();
  EXPECT_TRUE(entries.empty());
  EXPECT_TRUE(SessionTestEnv::logContains("no line of the listing could be read (server 127.0.0.1)"))
      << SessionTestEnv::logText();
}

}  // namespace
}  // namespace kestrel::test
