// A reconnect (here after the keep-alive's QUIT) whose password the server
// now refuses: on the host's main thread the user is asked again, as at the
// first login; on a worker thread nobody is.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/CTCCallbacks.h"
#include "base/ConnectFailed.h"
#include "tests/ftp/scripted_session_fixture.h"
#include "tests/support/login_script.h"
#include "tests/support/scripted_ftp_server.h"

namespace kestrel::test {
namespace {

// The first login, then the keep-alive's goodbye.
FtpScript firstSession() {
  FtpScript script = loginScript();
  script.respond("QUIT", "221 bye\r\n");
  return script;
}

// The script ends with the 530, so a second password cannot be tried on this connection; it has to
// arrive on a new one, which plays the next script in the server's list.
FtpScript refusedLogin() {
  FtpScript script;
  script.send(kReadyBanner).respond("USER", "331 pw?\r\n").respond("PASS", "530 Login incorrect.\r\n");
  return script;
}

// expectLine takes the whole line, so this login goes on only with the password typed at the
// prompt. The MKD at the end lets the interrupted makeDirectory finish in the same session.
FtpScript loginWithTypedPassword() {
  FtpScript script;
  script.send(kReadyBanner)
      .respond("USER", "331 pw?\r\n")
      .expectLine("PASS typed-again")
      .send("230 ok\r\n")
      .respond("PWD", "257 \"/home/ftp\"\r\n")
      .respond("CWD /home/ftp", "250 ok\r\n")
      .respond("MKD new", "257 \"/home/ftp/new\" created\r\n");
  return script;
}

class LoginAgain : public ScriptedSessionTest {
 protected:
  void SetUp() override {
    ScriptedSessionTest::SetUp();
    useShortTimeLimits(10);
    SessionTestEnv::answerPassword("typed-again");
  }
};

TEST_F(LoginAgain, AReconnectOnTheMainThreadAsksAgainAfterARefusedPassword) {
  ScriptedFtpServer server({firstSession(), refusedLogin(), loginWithTypedPassword()});
  auto session = connected(server);
  session->quit();
  // Zero here means that the one question counted below belongs to the reconnect, not to the first
  // login.
  ASSERT_EQ(SessionTestEnv::passwordQuestions(), 0);

  EXPECT_TRUE(session->makeDirectory("new")) << SessionTestEnv::logText();
  EXPECT_EQ(SessionTestEnv::passwordQuestions(), 1);
  // Three connections: the first login, the refused reconnect and the login with the typed
  // password.
  EXPECT_EQ(server.connectionsAccepted(), 3);
  EXPECT_TRUE(server.errors().empty()) << ::testing::PrintToString(server.errors());
}

TEST_F(LoginAgain, AReconnectWhosePromptIsCancelledFailsAsCancelledByTheUser) {
  ScriptedFtpServer server({firstSession(), refusedLogin(), loginWithTypedPassword()});
  auto session = connected(server);
  session->quit();
  // This replaces the answer given in SetUp, and comes after the first session has ended so that
  // it affects the reconnect alone.
  SessionTestEnv::cancelPasswordPrompts();

  bool cancelled = false;
  try {
    session->makeDirectory("new");
  } catch (const ConnectFailed& failure) {
    cancelled = failure.userCancelled();
  }
  EXPECT_TRUE(cancelled) << SessionTestEnv::logText();
  EXPECT_EQ(SessionTestEnv::passwordQuestions(), 1);
  EXPECT_EQ(server.connectionsAccepted(), 2);
}

TEST_F(LoginAgain, AReconnectOnAWorkerThreadNeverAsks) {
  ScriptedFtpServer server({firstSession(), refusedLogin(), loginWithTypedPassword()});
  auto session = connected(server);
  session->quit();

  // Both flags start at the value that fails the test, so a makeDirectory that throws nothing is
  // caught by either expectation.
  bool failed = false;
  bool cancelled = true;
  std::thread worker([&] {
    // As the export unit marks every call off the host's main thread.
    CTCCallbacks::setMayPrompt(false);
    // The exception has to be caught inside the thread: one that leaves a std::thread function
    // ends the whole process.
    try {
      session->makeDirectory("new");
    } catch (const ConnectFailed& failure) {
      failed = true;
      cancelled = failure.userCancelled();
    }
  });
  // The worker writes both flags by reference, so they may be read only after the join.
  worker.join();
  EXPECT_TRUE(failed) << SessionTestEnv::logText();
  EXPECT_FALSE(cancelled) << "nobody was asked, so nobody cancelled";
  EXPECT_EQ(SessionTestEnv::passwordQuestions(), 0);
  EXPECT_EQ(server.connectionsAccepted(), 2);
}

}  // namespace
}  // namespace kestrel::test
