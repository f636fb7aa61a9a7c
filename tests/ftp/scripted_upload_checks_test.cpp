// Uploads against scripted servers that lie or fail where a real one will
// not on demand: a REST taken and then ignored, an APPE that writes from the
// start, a disk that fills during the transfer, a rename refused. An upload
// ends with 0 only when the server holds the local file's size, and an
// existing file is replaced only by a new one that arrived whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/host_abi.h"
#include "tests/ftp/scripted_session_fixture.h"
#include "tests/support/file_contents.h"
#include "tests/support/scripted_ftp_server.h"
#include "wire/ftp_limits.h"

namespace kestrel::test {
namespace {

const char* const kSizeRest = "211-Features:\r\n REST STREAM\r\n SIZE\r\n211 End\r\n";
const char* const kMachineListing = "211-Features:\r\n MLST size*;modify*;\r\n REST STREAM\r\n211 End\r\n";

constexpr size_t kWhole = 30000;
constexpr size_t kOnServer = 20000;  // what a resume finds there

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

// The folder's listing, served whole: `line` (with its line end) is all it holds.
FtpScript& listing(FtpScript& script, const std::string& line) {
  return script.expect("PASV")
      .pasv()
      .acceptData()
      .respond("LIST", "150 Here it comes\r\n")
      .dataSend(line)
      .dataClose()
      .send("226 Done\r\n");
}

const std::string kPlainFile = "-rw-r----- 1 u g 5 Jan 01 2020 up.bin\r\n";

bool sent(const ScriptedFtpServer& server, const std::string& line) {
  const std::vector<std::string> commands = server.commands();
  return std::find(commands.begin(), commands.end(), line) != commands.end();
}

bool sentStarting(const ScriptedFtpServer& server, const std::string& prefix) {
  for (const std::string& command : server.commands())
    if (command.compare(0, prefix.size(), prefix) == 0) return true;
  return false;
}

int importantLines(const std::string& part) {
  int count = 0;
  for (const std::string& line : SessionTestEnv::logLines())
    if (line.compare(0, 2, "6:") == 0 && line.find(part) != std::string::npos) ++count;
  return count;
}

class ScriptedUploadChecks : public ScriptedLocalFolderTest {
 protected:
  void SetUp() override {
    ScriptedLocalFolderTest::SetUp();
    useShortTimeLimits(5);
    ftp_limits::setRetryPauseForTests(ACE_Time_Value::zero);
    writeFile(local("up.bin"), patterned(kWhole));
  }
};

// Servers that confirm what they did not do. Each upload fails (4) with a
// line that says why, and the old file of an overwrite is never renamed
// over or deleted.
TEST_F(ScriptedUploadChecks, ALyingServerFailsTheUpload) {
  const std::string size = "213 " + std::to_string(kOnServer) + "\r\n";
  const std::string onlyTheLastPart = "213 " + std::to_string(kWhole - kOnServer) + "\r\n";
  struct Case {
    const char* name;
    int flags;
    std::vector<FtpScript> scripts;
    const char* line;  // in an important line
  };
  std::vector<Case> cases;
  {
    FtpScript s = loggedIn(kSizeRest);
    s.respond("SIZE up.bin", size).expect("PASV").pasv().acceptData();
    s.respond("REST 20000", "350 Restarting\r\n").respond("STOR up.bin", "150 Send\r\n").dataReceiveAll();
    s.send("226 Done\r\n").respond("SIZE up.bin", onlyTheLastPart);
    cases.push_back({"REST taken, STOR written from 0", host::kCopyResume, {s}, "the server holds 10000 bytes"});
  }
  {
    FtpScript s = loggedIn(kSizeRest);
    s.respond("SIZE up.bin", size).expect("PASV").pasv().acceptData();
    s.respond("REST 20000", "502 Not for STOR\r\n").respond("APPE up.bin", "150 Send\r\n").dataReceiveAll();
    s.send("226 Done\r\n").respond("SIZE up.bin", onlyTheLastPart);
    cases.push_back({"APPE that overwrites", host::kCopyResume, {s}, "the server holds 10000 bytes"});
  }
  {
    // SIZE is refused after the transfer; the machine listing tells.
    FtpScript s = loggedIn(kMachineListing);
    s.respond("SIZE up.bin", size).expect("PASV").pasv().acceptData();
    s.respond("REST 20000", "350 Restarting\r\n").respond("STOR up.bin", "150 Send\r\n").dataReceiveAll();
    s.send("226 Done\r\n").respond("SIZE up.bin", "550 Not now\r\n");
    s.respond("MLST up.bin", "250-Listing up.bin\r\n type=file;size=10000; up.bin\r\n250 End\r\n");
    cases.push_back({"REST ignored, told by MLST", host::kCopyResume, {s}, "the server holds 10000 bytes"});
  }
  {
    // The first attempt breaks off unconfirmed; the continuation's REST is
    // taken and ignored.
    FtpScript first = loggedIn();
    first.expect("PASV").pasv().acceptData().respond("STOR up.bin", "150 Send\r\n").dataReceiveAll().closeControl();
    FtpScript second = loggedIn();
    second.respond("CWD /home/ftp", "250 ok\r\n").respond("SIZE up.bin", size);
    second.expect("PASV").pasv().acceptData().respond("REST 20000", "350 Restarting\r\n");
    second.respond("STOR up.bin", "150 Send\r\n").dataReceiveAll().send("226 Done\r\n");
    second.respond("SIZE up.bin", onlyTheLastPart);
    cases.push_back({"a continuation whose REST is ignored", 0, {first, second}, "the server holds 10000 bytes"});
  }
  {
    // The new file goes beside the old one; the disk fills on the way.
    FtpScript s = loggedIn();
    listing(s, kPlainFile).expect("PASV").pasv().acceptData();
    s.respond("STOR up.bin.kestrel-", "150 Send\r\n").dataClose().send("552 Disk full\r\n");
    s.respond("DELE up.bin.kestrel-", "250 Deleted\r\n");
    cases.push_back({"a full disk under an overwrite", host::kCopyOverwrite, {s}, "552 Disk full"});
  }
  {
    FtpScript s = loggedIn();
    s.expect("PASV").pasv().acceptData().respond("STOR up.bin", "150 Send\r\n").dataClose();
    s.send("452 Insufficient storage\r\n");
    cases.push_back({"a full disk under a new file", 0, {s}, "keeps up.bin as a partial file"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SessionTestEnv::reset();
    ScriptedFtpServer server(c.scripts);
    auto session = connected(server);
    // The host deletes the local file of a move only on 0.
    EXPECT_EQ(session->PutFile("up.bin", local("up.bin"), c.flags | host::kCopyMove), host::kFileWriteError)
        << SessionTestEnv::logText();
    EXPECT_EQ(importantLines(c.line), 1) << SessionTestEnv::logText();
    EXPECT_TRUE(server.waitUntilScriptsDone(std::chrono::seconds(5)));
    EXPECT_FALSE(sentStarting(server, "RNFR"));
    EXPECT_FALSE(sent(server, "DELE up.bin"));
    EXPECT_TRUE(server.errors().empty()) << ::testing::PrintToString(server.errors());
  }
}

// What each way of an overwrite leaves on the server, said by the commands
// the session sent: the new file beside the old one, renamed over it only
// once whole, with the old file's mode; a refused rename keeps both.
TEST_F(ScriptedUploadChecks, AnOverwriteReplacesTheOldFileOnlyWhenTheNewOneIsWhole) {
  const std::string whole = "213 " + std::to_string(kWhole) + "\r\n";
  struct Case {
    const char* name;
    std::string listed;
    void (*afterUpload)(FtpScript&, const std::string& whole);
    int result;
    const char* logLine;
    bool importantLine;
    bool storesTarget;  // STOR up.bin itself goes out
  };
  const Case cases[] = {
      {"renamed over the old file", kPlainFile,
       [](FtpScript& s, const std::string&) {
         s.respond("RNFR /home/ftp/up.bin.kestrel-", "350 Ready\r\n").respond("RNTO /home/ftp/up.bin", "250 Renamed\r\n");
         s.respond("SITE CHMOD 640 /home/ftp/up.bin", "200 Mode set\r\n");
       },
       host::kFileOk, "RENAME /home/ftp/up.bin.kestrel-", false, false},
      {"the rename refused", kPlainFile,
       [](FtpScript& s, const std::string&) {
         s.respond("RNFR /home/ftp/up.bin.kestrel-", "350 Ready\r\n").respond("RNTO", "553 Not allowed\r\n");
       },
       host::kFileWriteError, "both stay on the server, the new one as up.bin.kestrel-", true, false},
      {"a server without rename", kPlainFile,
       [](FtpScript& s, const std::string& size) {
         s.respond("RNFR", "502 Not implemented\r\n").respond("DELE up.bin.kestrel-", "250 Deleted\r\n");
         s.expect("PASV").pasv().acceptData().respond("STOR up.bin", "150 Send\r\n").dataReceiveAll();
         s.send("226 Done\r\n").respond("SIZE up.bin", size);
       },
       host::kFileOk, "the server renames no files", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SessionTestEnv::reset();
    FtpScript s = loggedIn(kSizeRest);
    listing(s, c.listed).expect("PASV").pasv().acceptData();
    s.respond("STOR up.bin.kestrel-", "150 Send\r\n").dataReceiveAll().send("226 Done\r\n");
    s.respond("SIZE up.bin.kestrel-", whole);
    c.afterUpload(s, whole);
    ScriptedFtpServer server(s);
    auto session = connected(server);
    EXPECT_EQ(session->PutFile("up.bin", local("up.bin"), host::kCopyOverwrite), c.result)
        << SessionTestEnv::logText();
    EXPECT_TRUE(SessionTestEnv::logContains(c.logLine)) << SessionTestEnv::logText();
    if (c.importantLine) {
      EXPECT_EQ(importantLines(c.logLine), 1) << SessionTestEnv::logText();
    }
    EXPECT_TRUE(server.waitUntilScriptsDone(std::chrono::seconds(5)));
    EXPECT_EQ(sent(server, "STOR up.bin"), c.storesTarget);
    EXPECT_FALSE(sent(server, "DELE up.bin"));
    const std::vector<std::string> data = server.receivedData();
    ASSERT_FALSE(data.empty());
    EXPECT_TRUE(data.back() == patterned(kWhole));
    EXPECT_TRUE(server.errors().empty()) << ::testing::PrintToString(server.errors());
  }
}

// A link is written through in place, as before, and a name the listing
// lacks goes to its final name as a new file: no rename in either.
TEST_F(ScriptedUploadChecks, AnythingButAListedPlainFileIsWrittenInPlace) {
  const struct {
    const char* name;
    std::string listed;
    bool link;
  } cases[] = {
      {"a link", "lrwxrwxrwx 1 u g 9 Jan 01 2020 up.bin -> elsewhere\r\n", true},
      {"not listed", "-rw-r--r-- 1 u g 5 Jan 01 2020 other.bin\r\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SessionTestEnv::reset();
    FtpScript s = loggedIn();
    listing(s, c.listed).expect("PASV").pasv().acceptData();
    s.respond("STOR up.bin", "150 Send\r\n").dataReceiveAll().send("226 Done\r\n");
    ScriptedFtpServer server(s);
    auto session = connected(server);
    EXPECT_EQ(session->PutFile("up.bin", local("up.bin"), host::kCopyOverwrite), host::kFileOk)
        << SessionTestEnv::logText();
    EXPECT_EQ(SessionTestEnv::logContains("is no plain file on the server"), c.link) << SessionTestEnv::logText();
    EXPECT_TRUE(server.waitUntilScriptsDone(std::chrono::seconds(5)));
    EXPECT_FALSE(sentStarting(server, "RNFR"));
    EXPECT_TRUE(server.errors().empty()) << ::testing::PrintToString(server.errors());
  }
}

// A cancelled overwrite removes its new file and leaves the old one alone.
TEST_F(ScriptedUploadChecks, ACancelledOverwriteLeavesTheOldFile) {
  FtpScript s = loggedIn();
  listing(s, kPlainFile).expect("PASV").pasv().acceptData().respond("STOR up.bin.kestrel-", "150 Send\r\n");
  s.expect("\xFF\xF4\xFF\xF2" "ABOR")
      .send("426 Transfer aborted\r\n226 Abort successful\r\n")
      .respond("NOOP", "200 NOOP ok\r\n")
      .respond("DELE up.bin.kestrel-", "250 Deleted\r\n");
  ScriptedFtpServer server(s);
  auto session = connected(server);
  SessionTestEnv::onProgress([](int) { return true; });
  EXPECT_EQ(session->PutFile("up.bin", local("up.bin"), host::kCopyOverwrite), host::kFileUserAbort)
      << SessionTestEnv::logText();
  EXPECT_TRUE(server.waitUntilScriptsDone(std::chrono::seconds(5)));
  EXPECT_TRUE(SessionTestEnv::logContains("up.bin stays as it was")) << SessionTestEnv::logText();
  EXPECT_FALSE(sent(server, "STOR up.bin"));
  EXPECT_FALSE(sentStarting(server, "RNFR"));
  EXPECT_TRUE(server.errors().empty()) << ::testing::PrintToString(server.errors());
}

// A resume the server gives no size for afterwards succeeds as before, and
// the log says it could not be checked.
TEST_F(ScriptedUploadChecks, AnUncheckableResumeSaysSo) {
  FtpScript s = loggedIn();
  s.respond("SIZE up.bin", "213 20000\r\n").expect("PASV").pasv().acceptData();
  s.respond("REST 20000", "350 Restarting\r\n").respond("STOR up.bin", "150 Send\r\n").dataReceiveAll();
  s.send("226 Done\r\n").respond("SIZE up.bin", "550 Not now\r\n");
  ScriptedFtpServer server(s);
  auto session = connected(server);
  EXPECT_EQ(session->PutFile("up.bin", local("up.bin"), host::kCopyResume), host::kFileOk)
      << SessionTestEnv::logText();
  EXPECT_TRUE(SessionTestEnv::logContains("whether the continued upload is whole cannot be checked"))
      << SessionTestEnv::logText();
  EXPECT_TRUE(server.errors().empty()) << ::testing::PrintToString(server.errors());
}

}  // namespace
}  // namespace kestrel::test
