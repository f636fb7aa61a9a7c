// Downloads from servers that lie or change under the download: a REST
// taken and ignored, SIZE refused after a reconnect, a file replaced between
// attempts. Each case runs for a resume the host asked for and for the
// session's own continuation, in the clear and over TLS: it ends with a
// failure and a line, or with the server's file byte for byte, never with a
// spliced one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host_abi.h"
#include "tests/ftp/scripted_session_fixture.h"
#include "tests/support/file_contents.h"
#include "tests/support/port_block.h"
#include "tests/support/scripted_ftp_server.h"
#include "wire/ftp_limits.h"

namespace kestrel::test {
namespace {

constexpr size_t kWhole = 1000000;
constexpr size_t kFirstPart = 300000;
constexpr size_t kNewSize = 1500000;
const char* const kFeatures = "211-Features:\r\n MDTM\r\n REST STREAM\r\n SIZE\r\n211 End\r\n";

std::string count150(size_t bytes) {
  return "150 Opening BINARY mode data connection for f.bin (" + std::to_string(bytes) + " bytes)\r\n";
}

// One control connection of the case, in the clear or over TLS.
class Wire {
 public:
  explicit Wire(bool tls) : mTls(tls) {}

  FtpScript login(const char* features) const {
    FtpScript s;
    s.send("220 ready\r\n");
    if (mTls) s.respond("AUTH TLS", "234 Proceed\r\n").startTls();
    s.respond("USER", "331 Password please\r\n").respond("PASS", "230 Logged in\r\n");
    if (mTls) s.respond("PBSZ 0", "200 PBSZ=0\r\n").respond("PROT P", "200 Protection set\r\n");
    s.respond("PWD", "257 \"/home/ftp\" is the current directory\r\n");
    if (features) s.respond("FEAT", features);
    return s.respond("CWD /home/ftp", "250 ok\r\n");
  }
  // A login after a break: back to the directory the session was in.
  FtpScript relogin(const char* features) const { return login(features).respond("CWD /home/ftp", "250 ok\r\n"); }

  // PASV, the REST (when `rest` > 0), RETR with its 150, and the bytes.
  void retr(FtpScript& s, size_t rest, const std::string& reply150, const std::string& bytes) const {
    s.expect("PASV").pasv();
    if (!mTls) s.acceptData();
    if (rest > 0) s.respond("REST " + std::to_string(rest), "350 Restarting\r\n");
    s.respond("RETR f.bin", reply150);
    if (mTls) s.acceptData(true);
    s.dataSendUntilClosed(bytes);
  }
  // The transfer goes through.
  static void confirm(FtpScript& s) { s.dataClose().send("226 Transfer complete\r\n"); }
  // The data connection ends short; the control connection is lost once
  // the client has read that end (the test releases the hold then).
  static void lose(FtpScript& s) { s.dataClose().holdUntilReleased().closeControl(); }
  // The client stops the transfer.
  static void stopped(FtpScript& s) { s.expect().send("225 Aborted\r\n").respond("NOOP", "200 NOOP ok\r\n"); }

 private:
  bool mTls;
};

struct Case {
  const char* name;
  bool hostResumes;  // the host asked to resume a local file of kFirstPart bytes
  // The server's scripts; `oldFile` is what it had first, `newFile` what it
  // has after a replacement.
  std::vector<FtpScript> (*scripts)(const Wire&, const std::string& oldFile, const std::string& newFile);
  int result;
  // Above 0: the local file ends as the new file's first `newBytes` bytes;
  // 0: it is as it was before.
  size_t newBytes;
  const char* line;
};

const Case kCases[] = {
    {"REST taken and ignored, host-asked resume", true,
     [](const Wire& w, const std::string& oldFile, const std::string&) {
       FtpScript s = w.login(nullptr);
       w.retr(s, kFirstPart, "150 Sending\r\n", oldFile);
       Wire::stopped(s);
       return std::vector<FtpScript>{s};
     },
     host::kFileReadError, 0, "the server did not send from byte 300000"},
    {"REST ignored twice, the first time broken off short of the size", true,
     [](const Wire& w, const std::string& oldFile, const std::string&) {
       FtpScript first = w.login(nullptr);
       w.retr(first, kFirstPart, "150 Sending\r\n", oldFile.substr(0, 200000));
       Wire::lose(first);
       FtpScript second = w.relogin(nullptr);
       second.respond("SIZE f.bin", "213 " + std::to_string(kWhole) + "\r\n");
       w.retr(second, kFirstPart + 200000, "150 Sending\r\n", oldFile);
       Wire::stopped(second);
       return std::vector<FtpScript>{first, second};
     },
     host::kFileReadError, 0, "the server did not send from byte 500000"},
    {"REST taken and ignored, SIZE refused after the reconnect", false,
     [](const Wire& w, const std::string& oldFile, const std::string&) {
       FtpScript first = w.login(nullptr);
       w.retr(first, 0, count150(kWhole), oldFile.substr(0, kFirstPart));
       Wire::lose(first);
       FtpScript second = w.relogin(nullptr);
       second.respond("SIZE f.bin", "550 SIZE not allowed\r\n");
       w.retr(second, kFirstPart, "150 Sending\r\n", oldFile);
       Wire::stopped(second);
       return std::vector<FtpScript>{first, second};
     },
     host::kFileReadError, 0, "the server did not send from byte 300000"},
    {"replaced between attempts, SIZE tells", false,
     [](const Wire& w, const std::string& oldFile, const std::string& newFile) {
       FtpScript first = w.login(nullptr);
       w.retr(first, 0, count150(kWhole), oldFile.substr(0, kFirstPart));
       Wire::lose(first);
       FtpScript second = w.relogin(nullptr);
       second.respond("SIZE f.bin", "213 " + std::to_string(newFile.size()) + "\r\n");
       w.retr(second, 0, count150(newFile.size()), newFile);
       Wire::confirm(second);
       return std::vector<FtpScript>{first, second};
     },
     host::kFileOk, kNewSize, "changed on the server since the download began"},
    {"replaced between attempts, SIZE refused, the 150 tells", false,
     [](const Wire& w, const std::string& oldFile, const std::string& newFile) {
       FtpScript first = w.login(nullptr);
       w.retr(first, 0, count150(kWhole), oldFile.substr(0, kFirstPart));
       Wire::lose(first);
       FtpScript second = w.relogin(nullptr);
       second.respond("SIZE f.bin", "550 SIZE not allowed\r\n");
       w.retr(second, kFirstPart, count150(newFile.size()), newFile.substr(kFirstPart));
       Wire::stopped(second);
       second.respond("SIZE f.bin", "550 SIZE not allowed\r\n");
       w.retr(second, 0, count150(newFile.size()), newFile);
       Wire::confirm(second);
       return std::vector<FtpScript>{first, second};
     },
     host::kFileOk, kNewSize, "changed on the server since the download began"},
    {"replaced with one of the same size, MDTM tells", false,
     [](const Wire& w, const std::string& oldFile, const std::string& newFile) {
       FtpScript first = w.login(kFeatures);
       first.respond("MDTM f.bin", "213 20200102030405\r\n");
       w.retr(first, 0, count150(kWhole), oldFile.substr(0, kFirstPart));
       Wire::lose(first);
       FtpScript second = w.relogin(kFeatures);
       second.respond("SIZE f.bin", "213 " + std::to_string(kWhole) + "\r\n")
           .respond("MDTM f.bin", "213 20200102040000\r\n");
       w.retr(second, 0, count150(kWhole), newFile.substr(0, kWhole));
       Wire::confirm(second);
       return std::vector<FtpScript>{first, second};
     },
     host::kFileOk, kWhole, "its time on the server has changed"},
    {"replaced while a host-asked resume broke off", true,
     [](const Wire& w, const std::string& oldFile, const std::string& newFile) {
       FtpScript first = w.login(nullptr);
       w.retr(first, kFirstPart, count150(kWhole), oldFile.substr(kFirstPart, 200000));
       Wire::lose(first);
       FtpScript second = w.relogin(nullptr);
       second.respond("SIZE f.bin", "213 " + std::to_string(newFile.size()) + "\r\n");
       w.retr(second, 0, count150(newFile.size()), newFile);
       Wire::confirm(second);
       return std::vector<FtpScript>{first, second};
     },
     host::kFileOk, kNewSize, "changed on the server since the download began"},
};

class DishonestServer : public ScriptedLocalFolderTest {
 protected:
  void SetUp() override {
    ScriptedLocalFolderTest::SetUp();
    useShortTimeLimits(5);
    ftp_limits::setRetryPauseForTests(ACE_Time_Value::zero);
  }
};

TEST_F(DishonestServer, ADownloadEndsWithTheServersFileOrFailsAndKeepsTheLocalOne) {
  const std::string oldFile = patterned(kWhole);
  const std::string newFile = patterned(kNewSize, 7);
  for (bool tls : {false, true}) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(c.name) + (tls ? ", TLS" : ", in the clear"));
      SessionTestEnv::reset();
      const std::string before = c.hostResumes ? oldFile.substr(0, kFirstPart) : std::string("precious");
      writeFile(local("f.bin"), before);
      const Wire wire(tls);
      ScriptedFtpServer server(c.scripts(wire, oldFile, newFile));
      // The report at the end of the first attempt's data: all of its
      // bytes are in (from 0, or from the resumed file's end).
      const int endOfFirstData = c.hostResumes ? 50 : 30;
      SessionTestEnv::onProgress([&](int percent) {
        if (percent >= endOfFirstData) server.release();
        return false;
      });
      auto session = sessionFor(server, tls ? AUTH_TLS_SECURE : NONE);
      ASSERT_EQ(session->connect(), 0) << SessionTestEnv::logText();
      host::RemoteInfo info = {};
      info.SizeLow = static_cast<uint32_t>(kWhole);
      const int flags = c.hostResumes ? host::kCopyResume : host::kCopyOverwrite;
      EXPECT_EQ(session->GetFile("f.bin", local("f.bin"), flags, &info), c.result) << SessionTestEnv::logText();
      EXPECT_TRUE(SessionTestEnv::logContains(c.line)) << SessionTestEnv::logText();
      const std::string after = readFile(local("f.bin"));
      if (c.newBytes > 0) {
        EXPECT_TRUE(after == newFile.substr(0, c.newBytes)) << after.size() << " bytes";
      } else {
        EXPECT_TRUE(after == before) << after.size() << " bytes";
      }
      EXPECT_EQ(names(), std::vector<std::string>{"f.bin"});
      EXPECT_TRUE(server.waitUntilScriptsDone(std::chrono::seconds(10)));
      EXPECT_TRUE(server.errors().empty()) << ::testing::PrintToString(server.errors());
    }
  }
}

// A data connection that trickles (a byte every 50 ms, far under the rule's
// 1 KiB per window) ends as a stall does, and every continuation trickles
// again: the three continuations are all it gets.
TEST_F(DishonestServer, ATricklingDownloadEndsAfterItsContinuations) {
  ftp_limits::setCrawlWindowForTests(ACE_Time_Value(0, 300000));
  for (bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "TLS" : "in the clear");
    SessionTestEnv::reset();
    const Wire wire(tls);
    std::vector<FtpScript> scripts;
    for (int attempt = 0; attempt <= ftp_limits::transferRetries(); ++attempt) {
      FtpScript s = attempt == 0 ? wire.login(nullptr) : wire.relogin(nullptr);
      if (attempt > 0) s.respond("SIZE f.bin", "213 100000\r\n");
      s.expect("PASV").pasv();
      if (!tls) s.acceptData();
      s.respond("RETR f.bin", "150 Sending\r\n");
      if (tls) s.acceptData(true);
      s.dataTrickle(std::string(2000, 'x'), std::chrono::milliseconds(50));
      scripts.push_back(s);
    }
    ScriptedFtpServer server(scripts);
    auto session = sessionFor(server, tls ? AUTH_TLS_SECURE : NONE);
    ASSERT_EQ(session->connect(), 0) << SessionTestEnv::logText();
    host::RemoteInfo info = {};
    info.SizeLow = 100000;
    EXPECT_EQ(session->GetFile("f.bin", local("f.bin"), host::kCopyOverwrite, &info), host::kFileReadError)
        << SessionTestEnv::logText();
    EXPECT_TRUE(SessionTestEnv::logContains("the data connection moved only")) << SessionTestEnv::logText();
    EXPECT_TRUE(SessionTestEnv::logContains("continuing (attempt 3 of 3)")) << SessionTestEnv::logText();
    EXPECT_EQ(server.connectionsAccepted(), ftp_limits::transferRetries() + 1);
    EXPECT_TRUE(names().empty());
  }
}

// The host hears of a transfer that moves too little for the byte-paced
// reports, so its Cancel ends the transfer at once, and is not continued.
TEST_F(DishonestServer, ACancelIsHeardWhileADownloadTrickles) {
  ftp_limits::setProgressIntervalForTests(ACE_Time_Value(0, 100000));
  for (bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "TLS" : "in the clear");
    SessionTestEnv::reset();
    const Wire wire(tls);
    FtpScript s = wire.login(nullptr);
    wire.retr(s, 0, "150 Sending\r\n", std::string());
    s.dataTrickle(std::string(2000, 'x'), std::chrono::milliseconds(50));
    s.expect().send("426 Aborted\r\n").respond("NOOP", "200 NOOP ok\r\n");
    ScriptedFtpServer server(std::vector<FtpScript>{s, wire.relogin(nullptr)});
    int reports = 0;
    SessionTestEnv::onProgress([&](int) { return ++reports >= 3; });
    auto session = sessionFor(server, tls ? AUTH_TLS_SECURE : NONE);
    ASSERT_EQ(session->connect(), 0) << SessionTestEnv::logText();
    host::RemoteInfo info = {};
    info.SizeLow = 100000;
    EXPECT_EQ(session->GetFile("f.bin", local("f.bin"), host::kCopyOverwrite, &info), host::kFileUserAbort)
        << SessionTestEnv::logText();
    EXPECT_EQ(reports, 3);
    EXPECT_EQ(server.connectionsAccepted(), 1);
    EXPECT_TRUE(names().empty());
  }
}

// A data connection that cannot be made (a passive reply that cannot be
// read, a port nobody listens on) says so: nothing broke off, and the
// control connection, still up, serves the next command.
TEST_F(DishonestServer, ADataConnectionThatCannotBeMadeIsNamedAsSuch) {
  const PortBlock closed;
  struct Case {
    const char* name;
    std::string reply;
    const char* line;
  } cases[] = {
      {"a passive reply that cannot be read", "227 Entering Passive Mode (garbage)\r\n",
       "the server's passive address cannot be read"},
      {"a port that refuses", "227 Entering Passive Mode (127,0,0,1," + std::to_string(closed.first() / 256) + "," +
                                  std::to_string(closed.first() % 256) + ").\r\n",
       "failed: Connection refused"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SessionTestEnv::reset();
    FtpScript s = Wire(false).login(nullptr);
    s.respond("PASV", c.reply).respond("DELE other", "250 Deleted\r\n");
    ScriptedFtpServer server(s);
    auto session = sessionFor(server);
    ASSERT_EQ(session->connect(), 0) << SessionTestEnv::logText();
    EXPECT_EQ(session->GetFile("f.bin", local("f.bin"), host::kCopyOverwrite, nullptr), host::kFileReadError);
    EXPECT_TRUE(SessionTestEnv::logContains(c.line)) << SessionTestEnv::logText();
    EXPECT_TRUE(SessionTestEnv::logContains("the download of f.bin failed: the data connection could not be opened"))
        << SessionTestEnv::logText();
    EXPECT_FALSE(SessionTestEnv::logContains("broke off before the server confirmed it")) << SessionTestEnv::logText();
    EXPECT_FALSE(SessionTestEnv::logContains("connection to the server was lost")) << SessionTestEnv::logText();
    EXPECT_TRUE(session->deleteFile("other")) << SessionTestEnv::logText();
    EXPECT_EQ(server.connectionsAccepted(), 1);
    EXPECT_TRUE(names().empty());
  }
}

}  // namespace
}  // namespace kestrel::test
