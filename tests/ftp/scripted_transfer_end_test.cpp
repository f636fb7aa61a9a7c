// Transfers that end early against our scripted server. An aborted download,
// for every order in which servers answer it: the exchange ends once the data
// channel has ended and the server has answered the ABOR, and the next
// command gets its own reply. And an upload the server cuts short.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "platform/host_abi.h"
#include "tests/ftp/scripted_session_fixture.h"
#include "tests/support/login_script.h"
#include "tests/support/scripted_ftp_server.h"

namespace kestrel::test {
namespace {

using namespace std::chrono_literals;

// What the server sends around the client's ABOR. `beforeAbor` goes out right
// after the data (the transfer's own reply, still on its way when the client
// aborts); `afterAbor` once the ABOR line has arrived.
struct AbortCase {
  const char* name;
  const char* beforeAbor;
  const char* afterAbor;
};

const AbortCase kCases[] = {
    {"AbortedThenAborOk", "", "426 Transfer aborted\r\n226 Abort successful\r\n"},
    {"CompleteThenNoTransfer", "226 Transfer complete\r\n", "225 No transfer to ABOR\r\n"},
    {"AbortedThenNoTransfer", "", "426 Failure writing network stream\r\n225 No transfer to ABOR\r\n"},
    {"OneReplyForBoth", "", "226 Abort successful\r\n"},
    {"AborRefused", "226 Transfer complete\r\n", "500 Unknown command\r\n"},
    // pure-ftpd: a last preliminary line, and no reply to the ABOR at all.
    {"NoAnswerToAbor", "", "150 0.001 seconds (measured here)\r\n"},
};

void PrintTo(const AbortCase& c, std::ostream* os) { *os << c.name; }

class ScriptedAbort : public ScriptedSessionTest, public ::testing::WithParamInterface<AbortCase> {
 protected:
  void SetUp() override {
    ScriptedSessionTest::SetUp();
    useShortTimeLimits(5);
  }
};

TEST_P(ScriptedAbort, EndsOnTheServersAnswerAndKeepsRepliesInStep) {
  const AbortCase& c = GetParam();
  FtpScript script = loginScript();
  script.respond("CWD /home/ftp", "250 ok\r\n")
      .expect("PASV")
      .pasv()
      .acceptData()
      .respond("RETR f.bin", "150 Opening data connection\r\n")
      .dataSend(std::string(4096, 'x'))
      .send(c.beforeAbor)
      .expect("\xFF\xF4\xFF\xF2" "ABOR")
      .send(c.afterAbor)
      .respond("NOOP", "200 NOOP ok\r\n")
      .respond("MKD new", "257 \"/home/ftp/new\" created\r\n")
      .respond("RMD old", "550 No such directory\r\n");
  ScriptedFtpServer server(script);
  auto session = sessionFor(server);
  ASSERT_EQ(session->connect(), 0) << SessionTestEnv::logText();

  // The local file cannot be created: the first block makes the channel abort.
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(session->GetFile("f.bin", "/nonexistent-kestrel-dir/f.bin", 1, nullptr), host::kFileWriteError)
      << SessionTestEnv::logText();
  EXPECT_EQ(session->lastResult().why(), ExchangeResult::Why::kLocalFile) << session->lastResult().toString();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s) << "the abort waited for a time limit";

  // Each later command meets its own reply, not one left over from the abort.
  EXPECT_TRUE(session->makeDirectory("new")) << SessionTestEnv::logText();
  EXPECT_FALSE(session->removeDirectory("old"));
  EXPECT_EQ(session->lastResult().why(), ExchangeResult::Why::kReply) << session->lastResult().toString();
  EXPECT_EQ(session->lastResult().code(), 550);
  EXPECT_TRUE(server.errors().empty()) << ::testing::PrintToString(server.errors());
  EXPECT_FALSE(SessionTestEnv::logContains("late reply")) << SessionTestEnv::logText();
}

INSTANTIATE_TEST_SUITE_P(ReplyOrders, ScriptedAbort, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<AbortCase>& info) { return info.param.name; });

// A server that closes an upload's data connection before the file is whole
// (a full disk, a quota) and then reports it: a write error, never success,
// and the next command still meets its own reply.
using ScriptedEarlyClose = ScriptedLocalFolderTest;

TEST_F(ScriptedEarlyClose, UploadCutShortByTheServerIsAWriteError) {
  useShortTimeLimits(5);
  FtpScript script = loginScript();
  script.respond("CWD /home/ftp", "250 ok\r\n")
      .expect("PASV")
      .pasv()
      .acceptData()
      .respond("STOR big.bin", "150 Send it\r\n")
      .dataClose()
      .send("552 Quota exceeded\r\n")
      .respond("MKD new", "257 \"/home/ftp/new\" created\r\n");
  ScriptedFtpServer server(script);
  auto session = sessionFor(server);
  ASSERT_EQ(session->connect(), 0) << SessionTestEnv::logText();

  const std::string file = local("big.bin");
  std::ofstream(file, std::ios::binary) << std::string(8 << 20, 'u');
  EXPECT_EQ(session->PutFile("big.bin", file, 0), host::kFileWriteError) << SessionTestEnv::logText();
  EXPECT_TRUE(session->makeDirectory("new")) << SessionTestEnv::logText();
  EXPECT_TRUE(server.errors().empty()) << ::testing::PrintToString(server.errors());
}

}  // namespace
}  // namespace kestrel::test
