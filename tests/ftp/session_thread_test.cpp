// The host calls most exports on its main thread but FsRenMovFile on a
// worker thread, one at a time: a session must work from whichever thread
// runs it, although ACE's reactor belongs to the thread that created it.
#include <gtest/gtest.h>

#include <thread>

#include "tests/ftp/scripted_session_fixture.h"
#include "tests/support/login_script.h"
#include "tests/support/scripted_ftp_server.h"

namespace kestrel::test {
namespace {

using SessionThreads = ScriptedSessionTest;

TEST_F(SessionThreads, ExchangesRunOnWhicheverThreadCallsThem) {
  FtpScript script = loginScript("/");
  script.respond("CWD /", "250 ok\r\n")
      .respond("MKD one", "257 \"/one\" created\r\n")
      .respond("MKD two", "257 \"/two\" created\r\n");
  ScriptedFtpServer server(script);
  auto session = sessionFor(server);

  // Connected on one thread, used on another, then on this one again.
  int connected = -1;
  std::thread([&] { connected = session->connect(); }).join();
  ASSERT_EQ(connected, 0) << SessionTestEnv::logText();
  bool first = false;
  std::thread([&] { first = session->makeDirectory("one"); }).join();
  EXPECT_TRUE(first) << SessionTestEnv::logText();
  EXPECT_TRUE(session->makeDirectory("two")) << SessionTestEnv::logText();
}

}  // namespace
}  // namespace kestrel::test
