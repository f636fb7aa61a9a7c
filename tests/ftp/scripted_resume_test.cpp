// Resumed and continued transfers and kept times, against our scripted
// server, for what real servers will not do on demand: a transfer confirmed
// short, a REST refused on a continuation, a server without REST, APPE in
// place of a refused REST before STOR, MDTM and MFMT present or not.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "wire/ftp_limits.h"
#include "platform/host_abi.h"
#include "tests/ftp/scripted_session_fixture.h"
#include "tests/support/file_contents.h"
#include "tests/support/scripted_ftp_server.h"

namespace kestrel::test {
namespace {

// 2020-01-02 03:04:05 UTC.
constexpr time_t kTime = 1577934245;
const char* const kTimeText = "20200102030405";
// The same as a host file time.
constexpr uint64_t kFileTime = (static_cast<uint64_t>(kTime) + 11644473600ull) * 10000000ull;

const char* const kAllFeatures = "211-Features:\r\n MDTM\r\n MFMT\r\n REST STREAM\r\n SIZE\r\n211 End\r\n";
const char* const kNoRest = "211-Features:\r\n MDTM\r\n SIZE\r\n211 End\r\n";
const char* const kNoTimes = "211-Features:\r\n REST STREAM\r\n SIZE\r\n211 End\r\n";

// Logged in with the features given (none: FEAT is refused), and in the
// login directory.
FtpScript loggedIn(const char* features = nullptr) {
  FtpScript script;
  script.send("220 ready\r\n")
      .respond("USER", "331 Password please\r\n")
      .respond("PASS", "230 Logged in\r\n")
      .respond("PWD", "257 \"/home/ftp\" is the current directory\r\n");
  if (features) script.respond("FEAT", features);
  script.respond("CWD /home/ftp", "250 ok\r\n");
  return script;
}

// A new session after a break: the session changes back, then to the file's
// directory, and asks for the size.
FtpScript reconnected(const char* features, const std::string& size) {
  FtpScript script = loggedIn(features);
  script.respond("CWD /home/ftp", "250 ok\r\n");
  if (!size.empty()) script.respond("SIZE", "213 " + size + "\r\n");
  return script;
}

host::RemoteInfo listed(uint64_t size, uint64_t fileTime = 0) {
  host::RemoteInfo info = {};
  info.SizeLow = static_cast<uint32_t>(size);
  info.SizeHigh = static_cast<uint32_t>(size >> 32);
  info.LastWriteTime.dwLowDateTime = static_cast<uint32_t>(fileTime);
  info.LastWriteTime.dwHighDateTime = static_cast<uint32_t>(fileTime >> 32);
  return info;
}

time_t modified(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 ? info.st_mtime : 0;
}

int count(const std::vector<std::string>& commands, const std::string& prefix) {
  return static_cast<int>(std::count_if(commands.begin(), commands.end(),
                                        [&](const std::string& c) { return c.compare(0, prefix.size(), prefix) == 0; }));
}

class ScriptedResume : public ScriptedLocalFolderTest {
 protected:
  void SetUp() override {
    ScriptedLocalFolderTest::SetUp();
    useShortTimeLimits(5);
    ftp_limits::setRetryPauseForTests(ACE_Time_Value::zero);
  }
};

// A download that breaks off (the control connection lost; or confirmed
// with fewer bytes than the 150 named) continues in a new session from the
// bytes that arrived, into the same new file; the old local file stays
// until the whole file is in place.
TEST_F(ScriptedResume, ABrokenDownloadContinuesIntoTheSameNewFile) {
  const std::string whole = patterned(300000);
  struct Break {
    const char* name;
    void (*apply)(FtpScript&, const std::string&);
    bool keepsConnection;  // the continuation runs on the same control connection
  };
  const Break breaks[] = {
      // Closed once the client has the bytes: the close must not overtake them.
      {"control closed", [](FtpScript& s, const std::string& part) {
         s.respond("RETR f.bin", "150 Sending\r\n").dataSend(part).holdUntilReleased().closeControl();
       },
       false},
      {"data closed early, then 426", [](FtpScript& s, const std::string& part) {
         s.respond("RETR f.bin", "150 Sending\r\n").dataSend(part).dataClose().holdUntilReleased();
         s.send("426 Transfer aborted\r\n");
       },
       true},
      {"confirmed short", [](FtpScript& s, const std::string& part) {
         s.respond("RETR f.bin", "150 Opening BINARY mode data connection for f.bin (300000 bytes)\r\n")
             .dataSend(part)
             .dataClose()
             .send("226 Transfer complete\r\n");
       },
       true},
  };
  for (const Break& b : breaks) {
    SCOPED_TRACE(b.name);
    SessionTestEnv::reset();
    writeFile(local("f.bin"), "precious");
    FtpScript first = loggedIn();
    first.expect("PASV").pasv().acceptData();
    b.apply(first, whole.substr(0, 100000));
    FtpScript second = reconnected(nullptr, "300000");
    second.expect("PASV")
        .pasv()
        .acceptData()
        .respond("REST 100000", "350 Restarting\r\n")
        .respond("RETR f.bin", "150 Sending\r\n")
        .dataSend(whole.substr(100000))
        .dataClose()
        .send("226 Transfer complete\r\n");
    std::vector<FtpScript> scripts{first};
    if (b.keepsConnection) {
      first.respond("SIZE", "213 300000\r\n");
      first.expect("PASV")
          .pasv()
          .acceptData()
          .respond("REST 100000", "350 Restarting\r\n")
          .respond("RETR f.bin", "150 Sending\r\n")
          .dataSend(whole.substr(100000))
          .dataClose()
          .send("226 Transfer complete\r\n");
      scripts = {first};
    } else {
      scripts.push_back(second);
    }
    ScriptedFtpServer server(scripts);
    SessionTestEnv::onProgress([&](int) {
      server.release();
      return false;
    });
    auto session = connected(server);
    const host::RemoteInfo info = listed(whole.size(), kFileTime);
    EXPECT_EQ(session->GetFile("f.bin", local("f.bin"), host::kCopyOverwrite, &info), host::kFileOk)
        << SessionTestEnv::logText();
    EXPECT_TRUE(readFile(local("f.bin")) == whole);
    EXPECT_EQ(names(), std::vector<std::string>{"f.bin"});
    EXPECT_TRUE(SessionTestEnv::logContains("continuing (attempt 1 of 3)")) << SessionTestEnv::logText();
    // The host's record gives the time; no MDTM is needed.
    EXPECT_EQ(modified(local("f.bin")), kTime);
    EXPECT_EQ(count(server.commands(), "MDTM"), 0);
    EXPECT_TRUE(server.errors().empty()) << ::testing::PrintToString(server.errors());
  }
}

// A continuation the server refuses (REST), or a server that lists no
// REST, ends as a failure: the new file is removed and the old one stays.
TEST_F(ScriptedResume, AContinuationThatCannotBeMadeFailsAndKeepsTheOldFile) {
  const std::string whole = patterned(300000);
  for (bool listsRest : {true, false}) {
    SCOPED_TRACE(listsRest ? "REST refused on the continuation" : "no REST in FEAT");
    SessionTestEnv::reset();
    writeFile(local("f.bin"), "precious");
    FtpScript first = loggedIn(listsRest ? kAllFeatures : kNoRest);
    // Where the server could continue, the file's time is read first.
    if (listsRest) first.respond("MDTM f.bin", std::string("213 ") + kTimeText + "\r\n");
    first.expect("PASV").pasv().acceptData().respond("RETR f.bin", "150 Sending\r\n").dataSend(whole.substr(0, 100000));
    first.holdUntilReleased().closeControl();
    FtpScript second = reconnected(kAllFeatures, "300000");
    second.respond("MDTM f.bin", std::string("213 ") + kTimeText + "\r\n");
    second.expect("PASV").pasv().acceptData().respond("REST 100000", "502 REST not implemented\r\n");
    ScriptedFtpServer server(std::vector<FtpScript>{first, second});
    SessionTestEnv::onProgress([&](int) {
      server.release();
      return false;
    });
    auto session = connected(server);
    const host::RemoteInfo info = listed(whole.size());
    EXPECT_EQ(session->GetFile("f.bin", local("f.bin"), host::kCopyOverwrite, &info), host::kFileReadError)
        << SessionTestEnv::logText();
    EXPECT_EQ(readFile(local("f.bin")), "precious");
    EXPECT_EQ(names(), std::vector<std::string>{"f.bin"});
    EXPECT_EQ(server.connectionsAccepted(), listsRest ? 2 : 1);
    if (!listsRest) {
      EXPECT_TRUE(SessionTestEnv::logContains("does not continue transfers")) << SessionTestEnv::logText();
    }
  }
}

// A server that restarts refuses the first reconnect: the continuation
// waits its next pause and takes the file up again.
TEST_F(ScriptedResume, AServerThatRefusesTheReconnectForAWhileIsWaitedFor) {
  const std::string whole = patterned(300000);
  FtpScript first = loggedIn();
  first.expect("PASV")
      .pasv()
      .acceptData()
      .respond("RETR f.bin", "150 Opening BINARY mode data connection for f.bin (300000 bytes)\r\n")
      .dataSend(whole.substr(0, 100000))
      .holdUntilReleased()
      .closeControl();
  FtpScript restarting;
  restarting.closeControl();
  FtpScript third = reconnected(nullptr, "300000");
  third.expect("PASV")
      .pasv()
      .acceptData()
      .respond("REST 100000", "350 Restarting\r\n")
      .respond("RETR f.bin", "150 Sending\r\n")
      .dataSend(whole.substr(100000))
      .dataClose()
      .send("226 Transfer complete\r\n");
  ScriptedFtpServer server(std::vector<FtpScript>{first, restarting, third});
  SessionTestEnv::onProgress([&](int) {
    server.release();
    return false;
  });
  auto session = connected(server);
  const host::RemoteInfo info = listed(whole.size());
  EXPECT_EQ(session->GetFile("f.bin", local("f.bin"), host::kCopyOverwrite, &info), host::kFileOk)
      << SessionTestEnv::logText();
  EXPECT_TRUE(readFile(local("f.bin")) == whole);
  EXPECT_TRUE(SessionTestEnv::logContains("cannot be reached; trying again (attempt 2 of 3)"))
      << SessionTestEnv::logText();
  EXPECT_EQ(server.connectionsAccepted(), 3);
}

// The pause before a continuation is long (seconds, for a server that
// restarts), and a Cancel ends it at once.
TEST_F(ScriptedResume, ACancelEndsThePauseBeforeAContinuation) {
  ftp_limits::setRetryPauseForTests(ACE_Time_Value(3600));
  FtpScript first = loggedIn();
  first.expect("PASV")
      .pasv()
      .acceptData()
      .respond("RETR f.bin", "150 Sending\r\n")
      .dataSend(patterned(1000))
      .dataClose()
      .closeControl();
  ScriptedFtpServer server(std::vector<FtpScript>{first, loggedIn()});
  SessionTestEnv::onProgress([](int) { return SessionTestEnv::logContains("continuing (attempt 1 of 3)"); });
  auto session = connected(server);
  const host::RemoteInfo info = listed(300000);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(session->GetFile("f.bin", local("f.bin"), host::kCopyOverwrite, &info), host::kFileUserAbort)
      << SessionTestEnv::logText();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::minutes(1));
  EXPECT_EQ(server.connectionsAccepted(), 1);
}

// A user's cancel is never continued.
TEST_F(ScriptedResume, ACancelIsNotContinued) {
  FtpScript first = loggedIn();
  first.expect("PASV").pasv().acceptData().respond("RETR f.bin", "150 Sending\r\n").dataSendUntilClosed(patterned(4u << 20));
  first.expect().send("226 Abort successful\r\n").respond("NOOP", "200 NOOP ok\r\n");
  ScriptedFtpServer server(std::vector<FtpScript>{first, loggedIn()});
  auto session = connected(server);
  SessionTestEnv::onProgress([](int) { return true; });
  const host::RemoteInfo info = listed(4u << 20);
  EXPECT_EQ(session->GetFile("f.bin", local("f.bin"), host::kCopyOverwrite, &info), host::kFileUserAbort);
  EXPECT_EQ(server.connectionsAccepted(), 1);
  EXPECT_FALSE(SessionTestEnv::logContains("continuing")) << SessionTestEnv::logText();
  EXPECT_TRUE(names().empty());
}

// The continuation's new login is refused and the user cancels the password
// question that follows: the download ends as the user's cancel, not as a
// read error.
TEST_F(ScriptedResume, ACancelledPasswordQuestionOfTheContinuationIsAUserAbort) {
  FtpScript first = loggedIn();
  first.expect("PASV")
      .pasv()
      .acceptData()
      .respond("RETR f.bin", "150 Sending\r\n")
      .dataSend(patterned(1000))
      .dataClose()
      .closeControl();
  FtpScript refused;
  refused.send("220 ready\r\n").respond("USER", "331 Password please\r\n").respond("PASS", "530 Login incorrect\r\n");
  ScriptedFtpServer server(std::vector<FtpScript>{first, refused});
  SessionTestEnv::cancelPasswordPrompts();
  auto session = connected(server);
  const host::RemoteInfo info = listed(300000);
  EXPECT_EQ(session->GetFile("f.bin", local("f.bin"), host::kCopyOverwrite, &info), host::kFileUserAbort)
      << SessionTestEnv::logText();
  EXPECT_EQ(SessionTestEnv::passwordQuestions(), 1);
  EXPECT_TRUE(SessionTestEnv::logContains("was cancelled by the user")) << SessionTestEnv::logText();
}

// Asked to resume an upload, the session measures the server's file and
// continues it: REST + STOR, or APPE where the server refuses that REST.
TEST_F(ScriptedResume, AResumedUploadContinuesTheServersFile) {
  const std::string whole = patterned(50000);
  writeFile(local("up.bin"), whole);
  for (bool restTaken : {true, false}) {
    SCOPED_TRACE(restTaken ? "REST + STOR" : "APPE");
    SessionTestEnv::reset();
    FtpScript script = loggedIn();
    script.respond("SIZE up.bin", "213 20000\r\n").expect("PASV").pasv().acceptData();
    if (restTaken)
      script.respond("REST 20000", "350 Restarting\r\n").respond("STOR up.bin", "150 Send\r\n");
    else
      script.respond("REST 20000", "502 Not for STOR\r\n").respond("APPE up.bin", "150 Send\r\n");
    script.dataReceiveAll().send("226 Done\r\n");
    ScriptedFtpServer server(script);
    auto session = connected(server);
    EXPECT_EQ(session->PutFile("up.bin", local("up.bin"), host::kCopyResume), host::kFileOk)
        << SessionTestEnv::logText();
    ASSERT_TRUE(server.waitUntilScriptsDone(std::chrono::seconds(5)));
    const std::vector<std::string> data = server.receivedData();
    ASSERT_EQ(data.size(), 1u);
    EXPECT_TRUE(data[0] == whole.substr(20000));
    EXPECT_TRUE(server.errors().empty()) << ::testing::PrintToString(server.errors());
  }
}

// The host is offered to resume (7) only where that can work: a shorter
// local file of a listed size for a download, a shorter remote file for an
// upload.
TEST_F(ScriptedResume, ShorterTargetsAreOfferedForResuming) {
  FtpScript script = loggedIn();
  script.respond("SIZE up.bin", "213 20000\r\n").respond("SIZE up.bin", "213 50000\r\n");
  ScriptedFtpServer server(script);
  auto session = connected(server);
  writeFile(local("part.bin"), "abc");
  const host::RemoteInfo longer = listed(10);
  const host::RemoteInfo same = listed(3);
  EXPECT_EQ(session->GetFile("part.bin", local("part.bin"), 0, &longer), host::kFileExistsResumeAllowed);
  EXPECT_EQ(session->GetFile("part.bin", local("part.bin"), 0, &same), host::kFileExists);
  EXPECT_EQ(session->GetFile("part.bin", local("part.bin"), 0, nullptr), host::kFileExists);
  writeFile(local("up.bin"), patterned(30000));
  EXPECT_TRUE(session->uploadResumable("up.bin", local("up.bin")));
  EXPECT_FALSE(session->uploadResumable("up.bin", local("up.bin")));
  EXPECT_EQ(count(server.commands(), "RETR"), 0);
}

// Times: a download without a time in the host's record asks MDTM where
// the server offers it; an upload gets MFMT where offered, nothing else.
TEST_F(ScriptedResume, TimesAreKeptWhereTheServerOffersTheCommands) {
  writeFile(local("up.bin"), "12345");
  utimbuf times{kTime, kTime};
  ASSERT_EQ(::utime(local("up.bin").c_str(), &times), 0);
  for (bool offered : {true, false}) {
    SCOPED_TRACE(offered ? "MDTM and MFMT offered" : "neither offered");
    SessionTestEnv::reset();
    FtpScript script = loggedIn(offered ? kAllFeatures : kNoTimes);
    // The time is read before the transfer, where a continuation would
    // compare it, and serves the local file too.
    if (offered) script.respond("MDTM f.bin", std::string("213 ") + kTimeText + "\r\n");
    script.expect("PASV").pasv().acceptData().respond("RETR f.bin", "150 Sending\r\n").dataSend("hello").dataClose();
    // Both lists name SIZE, which vouches for a file its 150 gave no count of.
    script.send("226 Done\r\n").respond("SIZE f.bin", "213 5\r\n");
    script.expect("PASV").pasv().acceptData().respond("STOR up.bin", "150 Send\r\n").dataReceiveAll();
    // SIZE vouches for the upload too.
    script.send("226 Done\r\n").respond("SIZE up.bin", "213 5\r\n");
    if (offered) script.respond(std::string("MFMT ") + kTimeText + " up.bin", "213 Modify=" + std::string(kTimeText) + "; up.bin\r\n");
    ScriptedFtpServer server(script);
    auto session = connected(server);
    ::unlink(local("f.bin").c_str());
    EXPECT_EQ(session->GetFile("f.bin", local("f.bin"), 0, nullptr), host::kFileOk) << SessionTestEnv::logText();
    EXPECT_EQ(session->PutFile("up.bin", local("up.bin"), 0), host::kFileOk)
        << SessionTestEnv::logText();
    EXPECT_TRUE(server.waitForCommands(offered ? 12 : 10, std::chrono::seconds(5)));
    if (offered) {
      EXPECT_EQ(modified(local("f.bin")), kTime);
    }
    else EXPECT_NE(modified(local("f.bin")), kTime);
    EXPECT_EQ(count(server.commands(), "MDTM"), offered ? 1 : 0);
    EXPECT_EQ(count(server.commands(), "MFMT"), offered ? 1 : 0);
    EXPECT_TRUE(server.errors().empty()) << ::testing::PrintToString(server.errors());
  }
}

// A download ends with 0 only when the local file is as long as the size the
// server stands behind: the 150's count (after a REST the whole file's or
// what is left), else SIZE after the transfer, else, for a resumed one, the
// listed size. More bytes fail as fewer do, and stop at the first byte past
// that size (or at a 150 whose count fits no form of it): the resumed file
// keeps what it had, and a whole download leaves the old file and no new one.
TEST_F(ScriptedResume, ADownloadThatIsNotTheServersSizeFails) {
  const std::string whole = patterned(1000);
  struct Case {
    const char* name;
    const char* features;
    uint64_t resumeFrom;  // 0: a whole download
    const char* reply150;
    std::string sent;
    const char* sizeAfter;  // the reply to SIZE after the transfer, or null: stopped on the way
    const char* logLine;
  } cases[] = {
      {"REST taken and ignored, no count", nullptr, 300, "150 Sending\r\n", whole, nullptr,
       "more bytes arrived than the 700 left after byte 300 of the 1000 bytes listed: the server did not send "
       "from byte 300"},
      {"REST taken and ignored, the whole file's count", nullptr, 300,
       "150 Opening BINARY mode data connection for f.bin (1000 bytes).\r\n", whole, nullptr,
       "the server did not send from byte 300"},
      {"after REST a count that fits neither form", nullptr, 300,
       "150 Opening BINARY mode data connection for f.bin (600 bytes)\r\n", whole.substr(300), nullptr,
       "the 600 bytes the server announced are neither the whole file of 1000 bytes listed nor what is left of it"},
      {"fewer announced than arrive", nullptr, 0, "150 Opening BINARY mode data connection for f.bin (700 bytes)\r\n",
       whole, nullptr, "more bytes arrived than the 700 bytes the server announced"},
      {"SIZE after the transfer disagrees", kAllFeatures, 0, "150 Sending\r\n", whole, "213 1200\r\n",
       "only 1000 of the 1200 bytes the server announced arrived"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SessionTestEnv::reset();
    const std::string before = c.resumeFrom > 0 ? whole.substr(0, c.resumeFrom) : std::string("precious");
    writeFile(local("f.bin"), before);
    FtpScript script = loggedIn(c.features);
    if (c.features) script.respond("MDTM f.bin", std::string("213 ") + kTimeText + "\r\n");
    script.expect("PASV").pasv().acceptData();
    if (c.resumeFrom > 0) script.respond("REST " + std::to_string(c.resumeFrom), "350 Restarting\r\n");
    script.respond("RETR f.bin", c.reply150).dataSendUntilClosed(c.sent).dataClose().send("226 Transfer complete\r\n");
    if (c.sizeAfter) {
      script.respond("SIZE f.bin", c.sizeAfter);
      // Confirmed short: the continuation measures the file again and gives
      // up, as the server refuses to go on.
      script.respond("SIZE f.bin", c.sizeAfter).respond("MDTM f.bin", std::string("213 ") + kTimeText + "\r\n");
      script.expect("PASV").pasv().acceptData().respond("REST", "502 REST not implemented\r\n");
    } else {
      // Stopped: nothing is continued.
      script.expect().send("225 Aborted\r\n").respond("NOOP", "200 NOOP ok\r\n");
    }
    ScriptedFtpServer server(script);
    auto session = connected(server);
    const host::RemoteInfo info = listed(whole.size());
    const int flags = c.resumeFrom > 0 ? host::kCopyResume : host::kCopyOverwrite;
    EXPECT_EQ(session->GetFile("f.bin", local("f.bin"), flags, &info), host::kFileReadError)
        << SessionTestEnv::logText();
    EXPECT_TRUE(SessionTestEnv::logContains(c.logLine)) << SessionTestEnv::logText();
    EXPECT_TRUE(readFile(local("f.bin")) == before);
    EXPECT_EQ(names(), std::vector<std::string>{"f.bin"});
    EXPECT_TRUE(server.waitUntilScriptsDone(std::chrono::seconds(5)));
    EXPECT_TRUE(server.errors().empty()) << ::testing::PrintToString(server.errors());
    EXPECT_EQ(count(server.commands(), "RETR"), 1);
  }
}

// What agrees passes: after a REST either form of the count, and the
// SIZE after a transfer whose 150 named none.
TEST_F(ScriptedResume, ADownloadOfTheServersSizeIsWhole) {
  const std::string whole = patterned(1000);
  struct Case {
    const char* name;
    const char* features;
    uint64_t resumeFrom;
    const char* reply150;
  } cases[] = {
      {"the whole file's count after REST", nullptr, 300,
       "150 Opening BINARY mode data connection for f.bin (1000 bytes).\r\n"},
      {"what is left after REST", nullptr, 300, "150 Opening BINARY mode data connection for f.bin (700 bytes)\r\n"},
      {"SIZE after the transfer", kAllFeatures, 0, "150 Sending\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SessionTestEnv::reset();
    writeFile(local("f.bin"), c.resumeFrom > 0 ? whole.substr(0, c.resumeFrom) : std::string("precious"));
    FtpScript script = loggedIn(c.features);
    if (c.features) script.respond("MDTM f.bin", "550 no\r\n");
    script.expect("PASV").pasv().acceptData();
    if (c.resumeFrom > 0) script.respond("REST " + std::to_string(c.resumeFrom), "350 Restarting\r\n");
    script.respond("RETR f.bin", c.reply150)
        .dataSend(whole.substr(c.resumeFrom))
        .dataClose()
        .send("226 Transfer complete\r\n");
    if (c.features) script.respond("SIZE f.bin", "213 1000\r\n").respond("MDTM f.bin", "550 no\r\n");
    ScriptedFtpServer server(script);
    auto session = connected(server);
    const host::RemoteInfo info = listed(whole.size());
    const int flags = c.resumeFrom > 0 ? host::kCopyResume : host::kCopyOverwrite;
    EXPECT_EQ(session->GetFile("f.bin", local("f.bin"), flags, &info), host::kFileOk) << SessionTestEnv::logText();
    EXPECT_TRUE(readFile(local("f.bin")) == whole);
    EXPECT_EQ(names(), std::vector<std::string>{"f.bin"});
    EXPECT_TRUE(server.errors().empty()) << ::testing::PrintToString(server.errors());
  }
}

}  // namespace
}  // namespace kestrel::test
