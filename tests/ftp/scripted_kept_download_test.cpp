// Downloads taken up again, against our scripted server: what a download
// broken off for good keeps beside its target, and what the next download of
// the same target does with it, for a file that stayed the same, one that
// changed, bytes whose record does not match or cannot be read, bytes a live
// download still writes, and a Cancel.
#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/host_abi.h"
#include "platform/part_file.h"
#include "tests/ftp/scripted_session_fixture.h"
#include "tests/support/file_contents.h"
#include "tests/support/scripted_ftp_server.h"
#include "wire/ftp_limits.h"

namespace kestrel::test {
namespace {

const char* const kFeatures = "211-Features:\r\n MDTM\r\n REST STREAM\r\n SIZE\r\n211 End\r\n";
const char* const kTime = "213 20200102030405\r\n";
const char* const kOtherTime = "213 20210102030405\r\n";
constexpr uint64_t kTimeValue = 132224078450000000ull;  // kTime as a host file time
constexpr size_t kSize = 300000;
constexpr size_t kBrokenAt = 100000;

FtpScript loggedIn() {
  FtpScript script;
  script.send("220 ready\r\n")
      .respond("USER", "331 Password please\r\n")
      .respond("PASS", "230 Logged in\r\n")
      .respond("PWD", "257 \"/home/ftp\" is the current directory\r\n")
      .respond("FEAT", kFeatures)
      .respond("CWD /home/ftp", "250 ok\r\n");
  return script;
}

// The first download: 100,000 bytes, then the server is gone and refuses
// each of the three continuations.
std::vector<FtpScript> brokenOffForGood(const std::string& whole) {
  FtpScript first = loggedIn();
  first.respond("MDTM f.bin", kTime)
      .expect("PASV")
      .pasv()
      .acceptData()
      .respond("RETR f.bin", "150 Opening BINARY mode data connection for f.bin (300000 bytes)\r\n")
      .dataSend(whole.substr(0, kBrokenAt))
      .holdUntilReleased()
      .closeControl();
  FtpScript refused;
  refused.closeControl();
  return {first, refused, refused, refused};
}

// A whole download from byte 0 after the login and the file's time.
FtpScript wholeDownload(const std::string& whole, const std::string& mdtm = kTime) {
  FtpScript script = loggedIn();
  script.respond("MDTM f.bin", mdtm)
      .expect("PASV")
      .pasv()
      .acceptData()
      .respond("RETR f.bin", "150 Opening BINARY mode data connection for f.bin (300000 bytes)\r\n")
      .dataSend(whole)
      .dataClose()
      .send("226 Transfer complete\r\n");
  return script;
}

host::RemoteInfo listed(uint64_t size) {
  host::RemoteInfo info = {};
  info.SizeLow = static_cast<uint32_t>(size);
  info.SizeHigh = static_cast<uint32_t>(size >> 32);
  return info;
}

class ScriptedKeptDownload : public ScriptedLocalFolderTest {
 protected:
  void SetUp() override {
    ScriptedLocalFolderTest::SetUp();
    useShortTimeLimits(5);
    ftp_limits::setRetryPauseForTests(ACE_Time_Value::zero);
  }
  std::string part() const { return local("f.bin.kestrel.part"); }
  std::string record() const { return local("f.bin.kestrel.part.info"); }
  static bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

  // A record as a download of f.bin from the server at `port` writes it.
  std::string recordText(uint16_t port, const std::string& remote = "/home/ftp/f.bin",
                         uint64_t size = kSize) const {
    return "kestrel kept download 1\ntarget " + local("f.bin") + "\nhost 127.0.0.1\nport " + std::to_string(port) +
           "\nuser kestrel\nremote " + remote + "\nsize " + std::to_string(size) + "\ntime " +
           std::to_string(kTimeValue) + "\n";
  }
};

// Broken off for good, the bytes stay with their record, which was there
// from the first bytes on (a process that dies leaves it too); the next
// download of the target continues them where the server's file is the one
// recorded, and starts again where its time or size changed.
TEST_F(ScriptedKeptDownload, ADownloadBrokenOffForGoodIsTakenUpByTheNext) {
  const std::string whole = patterned(kSize);
  const std::string changed = patterned(kSize, 7);
  struct Next {
    const char* name;
    const char* mdtm;
    const char* size;  // the SIZE reply, where the checks come to it
    bool continues;
  };
  const Next cases[] = {
      {"the same file", kTime, "213 300000\r\n", true},
      {"another time", kOtherTime, nullptr, false},
      {"another size", kTime, "213 300001\r\n", false},
  };
  for (const Next& c : cases) {
    SCOPED_TRACE(c.name);
    SessionTestEnv::reset();
    std::vector<FtpScript> scripts = brokenOffForGood(whole);
    // The session logs in again, and changes back to its folder.
    FtpScript next = loggedIn();
    next.respond("CWD /home/ftp", "250 ok\r\n");
    if (c.continues) {
      next.respond("MDTM f.bin", c.mdtm)
          .respond("SIZE f.bin", c.size)
          .expect("PASV")
          .pasv()
          .acceptData()
          .respond("REST 100000", "350 Restarting\r\n")
          .respond("RETR f.bin", "150 Opening BINARY mode data connection for f.bin (200000 bytes)\r\n")
          .dataSend(whole.substr(kBrokenAt))
          .dataClose()
          .send("226 Transfer complete\r\n");
    } else {
      next.respond("MDTM f.bin", c.mdtm);
      if (c.size) next.respond("SIZE f.bin", c.size);
      next.expect("PASV")
          .pasv()
          .acceptData()
          .respond("RETR f.bin", "150 Opening BINARY mode data connection for f.bin (300000 bytes)\r\n")
          .dataSend(changed)
          .dataClose()
          .send("226 Transfer complete\r\n");
    }
    scripts.push_back(next);
    ScriptedFtpServer server(scripts);
    bool recordedWhileWriting = false;
    SessionTestEnv::onProgress([&](int) {
      recordedWhileWriting = recordedWhileWriting || exists(record());
      server.release();
      return false;
    });
    auto session = connected(server);
    const host::RemoteInfo info = listed(kSize);
    EXPECT_EQ(session->GetFile("f.bin", local("f.bin"), host::kCopyOverwrite, &info), host::kFileReadError)
        << SessionTestEnv::logText();
    EXPECT_TRUE(recordedWhileWriting);
    EXPECT_EQ(names(), (std::vector<std::string>{"f.bin.kestrel.part", "f.bin.kestrel.part.info"}));
    EXPECT_TRUE(readFile(part()) == whole.substr(0, kBrokenAt));
    EXPECT_TRUE(SessionTestEnv::logContains("kept 100000 bytes in " + part() + " to continue later"))
        << SessionTestEnv::logText();

    EXPECT_EQ(session->GetFile("f.bin", local("f.bin"), host::kCopyOverwrite, &info), host::kFileOk)
        << SessionTestEnv::logText();
    EXPECT_TRUE(readFile(local("f.bin")) == (c.continues ? whole : changed));
    EXPECT_EQ(names(), std::vector<std::string>{"f.bin"});
    EXPECT_EQ(SessionTestEnv::logContains("continuing 100000 bytes kept in " + part()), c.continues)
        << SessionTestEnv::logText();
    if (!c.continues) {
      EXPECT_TRUE(SessionTestEnv::logContains("removed " + part())) << SessionTestEnv::logText();
    }
    EXPECT_TRUE(server.errors().empty()) << ::testing::PrintToString(server.errors());
    ::unlink(local("f.bin").c_str());
  }
}

// Bytes whose record is missing, unreadable, of another server or file, or
// of more bytes than the file holds are removed, never continued.
TEST_F(ScriptedKeptDownload, BytesWhoseRecordDoesNotProveThemAreRemoved) {
  const std::string whole = patterned(kSize);
  struct Case {
    const char* name;
    std::function<std::string(uint16_t port)> record;  // empty text: none
    const char* why;
  };
  const Case cases[] = {
      {"no record", [](uint16_t) { return std::string(); }, "it has no record of what it is"},
      {"garbage", [](uint16_t) { return std::string("kestrel kept download 1\ntarget \x01\n"); },
       "its record cannot be read"},
      {"a size of 0", [&](uint16_t port) { return recordText(port, "/home/ftp/f.bin", 0); },
       "its record cannot be read"},
      {"another port", [&](uint16_t port) { return recordText(static_cast<uint16_t>(port + 1)); },
       "it was kept from another server or file"},
      {"another file", [&](uint16_t port) { return recordText(port, "/home/ftp/g.bin"); },
       "it was kept from another server or file"},
      {"more bytes than recorded", [&](uint16_t port) { return recordText(port, "/home/ftp/f.bin", 10); },
       "it holds more bytes than the file it records"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SessionTestEnv::reset();
    ScriptedFtpServer server(wholeDownload(whole));
    writeFile(part(), std::string(kBrokenAt, 'x'));
    const std::string text = c.record(server.port());
    if (!text.empty()) writeFile(record(), text);
    auto session = connected(server);
    const host::RemoteInfo info = listed(kSize);
    EXPECT_EQ(session->GetFile("f.bin", local("f.bin"), host::kCopyOverwrite, &info), host::kFileOk)
        << SessionTestEnv::logText();
    EXPECT_TRUE(readFile(local("f.bin")) == whole);
    EXPECT_EQ(names(), std::vector<std::string>{"f.bin"});
    EXPECT_TRUE(SessionTestEnv::logContains("removed " + part() + " (" + c.why)) << SessionTestEnv::logText();
    EXPECT_TRUE(server.errors().empty()) << ::testing::PrintToString(server.errors());
    ::unlink(local("f.bin").c_str());
  }
}

// Bytes another live download writes (it holds their lock) are left as they
// are; this download goes to a name of its own.
TEST_F(ScriptedKeptDownload, BytesALiveDownloadWritesAreLeftAlone) {
  const std::string whole = patterned(kSize);
  ScriptedFtpServer server(wholeDownload(whole));
  writeFile(part(), "another download's bytes");
  writeFile(record(), "another download's record");
  part_file::Lock writer;
  ASSERT_EQ(part_file::claim(part(), writer), part_file::Claim::kTaken);
  auto session = connected(server);
  const host::RemoteInfo info = listed(kSize);
  EXPECT_EQ(session->GetFile("f.bin", local("f.bin"), host::kCopyOverwrite, &info), host::kFileOk)
      << SessionTestEnv::logText();
  EXPECT_TRUE(readFile(local("f.bin")) == whole);
  EXPECT_EQ(names(), (std::vector<std::string>{"f.bin", "f.bin.kestrel.part", "f.bin.kestrel.part.info"}));
  EXPECT_EQ(readFile(part()), "another download's bytes");
  EXPECT_EQ(readFile(record()), "another download's record");
  EXPECT_TRUE(SessionTestEnv::logContains("is being written by another download")) << SessionTestEnv::logText();
  // Once its writer is gone, the lock can be taken.
  writer.release();
  EXPECT_EQ(part_file::claim(part(), writer), part_file::Claim::kTaken);
}

// The user's Cancel removes the bytes and their record at once.
TEST_F(ScriptedKeptDownload, ACancelRemovesTheBytes) {
  FtpScript first = loggedIn();
  first.respond("MDTM f.bin", kTime)
      .expect("PASV")
      .pasv()
      .acceptData()
      .respond("RETR f.bin", "150 Opening BINARY mode data connection for f.bin (4194304 bytes)\r\n")
      .dataSendUntilClosed(patterned(4u << 20));
  first.expect().send("226 Abort successful\r\n").respond("NOOP", "200 NOOP ok\r\n");
  ScriptedFtpServer server(first);
  bool recorded = false;
  SessionTestEnv::onProgress([&](int) {
    recorded = exists(record());
    return recorded;
  });
  auto session = connected(server);
  const host::RemoteInfo info = listed(4u << 20);
  EXPECT_EQ(session->GetFile("f.bin", local("f.bin"), host::kCopyOverwrite, &info), host::kFileUserAbort)
      << SessionTestEnv::logText();
  EXPECT_TRUE(recorded);
  EXPECT_TRUE(names().empty()) << ::testing::PrintToString(names());
  EXPECT_FALSE(SessionTestEnv::logContains("kept")) << SessionTestEnv::logText();
}

}  // namespace
}  // namespace kestrel::test
