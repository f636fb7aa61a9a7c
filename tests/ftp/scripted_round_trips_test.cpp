// What each file of a copy costs on the control connection: a download
// whose record the host gave is EPSV (or PASV) and RETR, and the uploads of
// one operation into a big folder list it once at most. Counted in the
// clear and with protected data, against scripts that take nothing more.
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

const char* const kFeatures = "211-Features:\r\n MDTM\r\n REST STREAM\r\n SIZE\r\n211 End\r\n";
const char* const kMachineFeatures = "211-Features:\r\n MDTM\r\n MLST type*;size*;modify*;\r\n REST STREAM\r\n SIZE\r\n211 End\r\n";

constexpr uint64_t kFileTime = (1577934240ull + 11644473600ull) * 10000000ull;  // 2020-01-02 03:04, as LIST shows it
constexpr size_t kSmall = 4096;

FtpScript login(bool tls, const char* features) {
  FtpScript s;
  s.send("220 ready\r\n");
  if (tls) s.respond("AUTH TLS", "234 Proceed\r\n").startTls();
  s.respond("USER", "331 Password please\r\n").respond("PASS", "230 Logged in\r\n");
  if (tls) s.respond("PBSZ 0", "200 PBSZ=0\r\n").respond("PROT P", "200 Protection set\r\n");
  return s.respond("PWD", "257 \"/home/ftp\" is the current directory\r\n").respond("FEAT", features);
}

// The passive reply and the data connection around the transfer's command.
void transfer(FtpScript& s, bool tls, const std::string& command, const std::string& reply150) {
  s.expect("PASV").pasv();
  if (!tls) s.acceptData();
  s.respond(command, reply150);
  if (tls) s.acceptData(true);
}

host::RemoteInfo record(uint64_t size) {
  host::RemoteInfo info = {};
  info.SizeLow = static_cast<uint32_t>(size);
  info.LastWriteTime.dwLowDateTime = static_cast<uint32_t>(kFileTime);
  info.LastWriteTime.dwHighDateTime = static_cast<uint32_t>(kFileTime >> 32);
  return info;
}

std::string fileName(int i) { return "f" + std::to_string(i) + ".bin"; }

// The commands from the first one that starts with `from` on.
std::vector<std::string> after(const std::vector<std::string>& commands, const std::string& from) {
  auto it = std::find_if(commands.begin(), commands.end(),
                         [&](const std::string& c) { return c.compare(0, from.size(), from) == 0; });
  return std::vector<std::string>(it, commands.end());
}

int starting(const std::vector<std::string>& commands, const std::string& prefix) {
  return static_cast<int>(std::count_if(commands.begin(), commands.end(), [&](const std::string& c) {
    return c.compare(0, prefix.size(), prefix) == 0;
  }));
}

class ScriptedRoundTrips : public ScriptedLocalFolderTest {
 protected:
  void SetUp() override {
    ScriptedLocalFolderTest::SetUp();
    useShortTimeLimits(10);
    ftp_limits::setRetryPauseForTests(ACE_Time_Value::zero);
  }
};

TEST_F(ScriptedRoundTrips, ADownloadWithTheHostsRecordIsThePassiveCommandAndRetr) {
  const std::string body = patterned(kSmall);
  for (bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "protected data" : "in the clear");
    SessionTestEnv::reset();
    FtpScript s = login(tls, kFeatures);
    s.respond("CWD /home/ftp/dir", "250 ok\r\n");
    for (int i = 0; i < 3; ++i) {
      // The 150 counts the bytes (vsftpd, proftpd): no SIZE after the transfer.
      transfer(s, tls, "RETR " + fileName(i),
               "150 Opening BINARY mode data connection for " + fileName(i) + " (4096 bytes)\r\n");
      s.dataSend(body).dataClose().send("226 Transfer complete\r\n");
    }
    ScriptedFtpServer server(s);
    auto session = sessionFor(server, tls ? AUTH_TLS_SECURE : NONE);
    ASSERT_EQ(session->connect(), 0) << SessionTestEnv::logText();
    const host::RemoteInfo info = record(kSmall);
    for (int i = 0; i < 3; ++i)
      ASSERT_EQ(session->GetFile("dir/" + fileName(i), local(fileName(i)), host::kCopyOverwrite, &info),
                host::kFileOk)
          << SessionTestEnv::logText();
    EXPECT_TRUE(readFile(local(fileName(2))) == body);
    std::vector<std::string> expected{"CWD /home/ftp/dir"};
    for (int i = 0; i < 3; ++i) {
      expected.push_back("PASV");
      expected.push_back("RETR " + fileName(i));
    }
    EXPECT_EQ(after(server.commands(), "CWD /home/ftp/dir"), expected);
    EXPECT_TRUE(server.errors().empty()) << ::testing::PrintToString(server.errors());
  }
}

// The record's time is what the first attempt began with: the continuation
// asks MDTM and starts again from byte 0 when the server's time is another
// (the same size tells nothing), and goes on where it is the same minute.
TEST_F(ScriptedRoundTrips, AContinuationComparesTheServersTimeWithTheRecords) {
  const std::string body = patterned(300000);
  struct Case {
    const char* name;
    const char* mdtm;
    bool startsOver;
  };
  const Case cases[] = {
      {"the same minute", "213 20200102030459\r\n", false},
      {"another time", "213 20200102040000\r\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SessionTestEnv::reset();
    FtpScript first = login(false, kFeatures);
    first.respond("CWD /home/ftp", "250 ok\r\n").expect("PASV").pasv().acceptData().respond("RETR f.bin", "150 Sending\r\n");
    first.dataSend(body.substr(0, 100000)).dataClose().holdUntilReleased().closeControl();
    FtpScript second = login(false, kFeatures);
    second.respond("CWD /home/ftp", "250 ok\r\n").respond("CWD /home/ftp", "250 ok\r\n").respond("SIZE f.bin", "213 300000\r\n").respond("MDTM f.bin", c.mdtm);
    second.expect("PASV").pasv().acceptData();
    if (c.startsOver) {
      second.respond("RETR f.bin", "150 Sending\r\n").dataSend(body);
    } else {
      second.respond("REST 100000", "350 Restarting\r\n").respond("RETR f.bin", "150 Sending\r\n");
      second.dataSend(body.substr(100000));
    }
    second.dataClose().send("226 Transfer complete\r\n");
    ScriptedFtpServer server({first, second});
    SessionTestEnv::onProgress([&](int percent) {
      if (percent >= 30) server.release();
      return false;
    });
    auto session = connected(server);
    const host::RemoteInfo info = record(body.size());
    EXPECT_EQ(session->GetFile("f.bin", local("f.bin"), host::kCopyOverwrite, &info), host::kFileOk)
        << SessionTestEnv::logText();
    EXPECT_TRUE(readFile(local("f.bin")) == body);
    EXPECT_EQ(SessionTestEnv::logContains("its time on the server has changed"), c.startsOver);
    // Before the first RETR nothing asked for the time.
    const std::vector<std::string> commands = server.commands();
    EXPECT_EQ(starting(commands, "MDTM"), 1);
    EXPECT_TRUE(server.errors().empty()) << ::testing::PrintToString(server.errors());
  }
}

// Twenty new files into a folder of 2,000 entries, in one operation of the
// host, as the dispatcher asks: does it exist, then the upload. The first
// file's SIZE 550 leaves the folder to its listing, which answers for the
// other nineteen; each then costs the passive command, STOR and the SIZE
// that checks it arrived whole. With MLST the server answers for each file
// and nothing is listed.
TEST_F(ScriptedRoundTrips, UploadsIntoABigFolderListItOnceAtMost) {
  std::string folder;
  for (int i = 0; i < 2000; ++i) folder += "-rw-r--r-- 1 u g 5 Jan 01 2020 old" + std::to_string(i) + ".bin\r\n";
  const std::string body = patterned(kSmall);
  writeFile(local("up.bin"), body);
  constexpr int kFiles = 20;
  for (bool machine : {false, true}) {
    for (bool tls : {false, true}) {
      SCOPED_TRACE(std::string(machine ? "MLST" : "SIZE and LIST") + (tls ? ", protected data" : ", in the clear"));
      SessionTestEnv::reset();
      FtpScript s = login(tls, machine ? kMachineFeatures : kFeatures);
      s.respond("CWD /home/ftp/big", "250 ok\r\n");
      for (int i = 0; i < kFiles; ++i) {
        if (machine) {
          s.respond("MLST " + fileName(i), "550 No such file\r\n");
        } else if (i == 0) {
          s.respond("TYPE I", "200 Binary\r\n").respond("SIZE " + fileName(i), "550 No such file\r\n");
          transfer(s, tls, "LIST", "150 Here it comes\r\n");
          s.dataSend(folder).dataClose().send("226 Done\r\n");
        }
        transfer(s, tls, "STOR " + fileName(i), "150 Send\r\n");
        s.dataReceiveAll().send("226 Done\r\n").respond("SIZE " + fileName(i), "213 4096\r\n");
      }
      // A file this operation uploaded is not taken for missing.
      s.respond(machine ? "MLST f0.bin" : "SIZE f0.bin",
                machine ? "250-Listing f0.bin\r\n type=file;size=4096; f0.bin\r\n250 End\r\n" : "213 4096\r\n");
      ScriptedFtpServer server(s);
      auto session = sessionFor(server, tls ? AUTH_TLS_SECURE : NONE);
      ASSERT_EQ(session->connect(), 0) << SessionTestEnv::logText();
      session->setOperation(7);
      for (int i = 0; i < kFiles; ++i) {
        const std::string remote = "big/" + fileName(i);
        ASSERT_EQ(session->fileExists(remote), FtpSession::Existence::kMissing) << SessionTestEnv::logText();
        ASSERT_EQ(session->PutFile(remote, local("up.bin"), 0), host::kFileOk) << SessionTestEnv::logText();
      }
      EXPECT_EQ(session->fileExists("big/f0.bin"), FtpSession::Existence::kExists) << SessionTestEnv::logText();
      const std::vector<std::string> commands = server.commands();
      EXPECT_EQ(starting(commands, "LIST") + starting(commands, "MLSD"), machine ? 0 : 1);
      // Every file after the first, and the last question.
      std::vector<std::string> expected;
      for (int i = 1; i < kFiles; ++i) {
        if (machine) expected.push_back("MLST " + fileName(i));
        expected.insert(expected.end(), {"PASV", "STOR " + fileName(i), "SIZE " + fileName(i)});
      }
      expected.push_back(machine ? "MLST f0.bin" : "SIZE f0.bin");
      ASSERT_GE(commands.size(), expected.size());
      EXPECT_EQ(std::vector<std::string>(commands.end() - static_cast<std::ptrdiff_t>(expected.size()), commands.end()),
                expected);
      EXPECT_EQ(starting(commands, "CWD /home/ftp/big"), 1);
      EXPECT_EQ(starting(commands, "TYPE"), machine ? 0 : 1);
      EXPECT_TRUE(server.errors().empty()) << ::testing::PrintToString(server.errors());
    }
  }
}

// Overwrites in one operation: the first file's listing tells the others
// that each is a plain file (so each goes beside it and is renamed over),
// and its mode, given back after the rename.
TEST_F(ScriptedRoundTrips, OverwritesOfOneOperationListTheFolderOnce) {
  std::string folder;
  for (int i = 0; i < 3; ++i) folder += "-rw-r--r-- 1 u g 5 Jan 01 2020 " + fileName(i) + "\r\n";
  writeFile(local("up.bin"), patterned(kSmall));
  FtpScript s = login(false, kFeatures);
  s.respond("CWD /home/ftp/big", "250 ok\r\n");
  transfer(s, false, "LIST", "150 Here it comes\r\n");
  s.dataSend(folder).dataClose().send("226 Done\r\n");
  for (int i = 0; i < 3; ++i) {
    transfer(s, false, "STOR " + fileName(i) + ".kestrel-", "150 Send\r\n");
    s.dataReceiveAll().send("226 Done\r\n").respond("SIZE " + fileName(i) + ".kestrel-", "213 4096\r\n");
    s.respond("RNFR /home/ftp/big/" + fileName(i) + ".kestrel-", "350 Go on\r\n");
    s.respond("RNTO /home/ftp/big/" + fileName(i), "250 Renamed\r\n");
    s.respond("SITE CHMOD 644 /home/ftp/big/" + fileName(i), "200 Mode set\r\n");
  }
  ScriptedFtpServer server(s);
  auto session = connected(server);
  session->setOperation(3);
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(session->PutFile("big/" + fileName(i), local("up.bin"), host::kCopyOverwrite), host::kFileOk)
        << SessionTestEnv::logText();
  EXPECT_EQ(starting(server.commands(), "LIST"), 1);
  EXPECT_EQ(starting(server.commands(), "SITE CHMOD 644"), 3);
  EXPECT_TRUE(server.errors().empty()) << ::testing::PrintToString(server.errors());
}

// Outside an operation nothing is kept: each question is asked again.
TEST_F(ScriptedRoundTrips, AListingOfAnotherOperationAnswersNothing) {
  const std::string listing = "-rw-r--r-- 1 u g 5 Jan 01 2020 there.bin\r\n";
  FtpScript s = login(false, kFeatures);
  s.respond("CWD /home/ftp/dir", "250 ok\r\n").respond("TYPE I", "200 Binary\r\n");
  for (int round = 0; round < 2; ++round) {
    s.respond("SIZE gone.bin", "550 No such file\r\n");
    transfer(s, false, "LIST", "150 Here it comes\r\n");
    s.dataSend(listing).dataClose().send("226 Done\r\n");
  }
  ScriptedFtpServer server(s);
  auto session = connected(server);
  session->setOperation(1);
  EXPECT_EQ(session->fileExists("dir/gone.bin"), FtpSession::Existence::kMissing);
  session->setOperation(2);
  EXPECT_EQ(session->fileExists("dir/gone.bin"), FtpSession::Existence::kMissing);
  EXPECT_EQ(starting(server.commands(), "LIST"), 2);
  EXPECT_TRUE(server.errors().empty()) << ::testing::PrintToString(server.errors());
}

}  // namespace
}  // namespace kestrel::test
