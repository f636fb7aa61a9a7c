// The keep-alive against a server that stopped answering: it gives up
// within its own short limit, far below the reply limit of operations, and
// closes the session; the operation that waited for the session logs in
// again and runs.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "ace/Time_Value.h"
#include "base/CTCCallbacks.h"
#include "ftp/FtpSession.h"
#include "plugin/DeferredLog.h"
#include "plugin/KeepAlive.h"
#include "plugin/SessionTable.h"
#include "plugin/SessionUse.h"
#include "tests/support/login_script.h"
#include "tests/support/scripted_ftp_server.h"
#include "wire/ftp_limits.h"

namespace {

using namespace std::chrono_literals;
using kestrel::test::FtpScript;
using kestrel::test::ScriptedFtpServer;

// Long enough that only the keep-alive's own limit can end its wait early.
constexpr int kReplySeconds = 40;

class KeepAliveYields : public ::testing::Test {
 protected:
  void SetUp() override { ftp_limits::setForTests(ACE_Time_Value(kReplySeconds), ACE_Time_Value(kReplySeconds)); }
  void TearDown() override { ftp_limits::resetToDefaults(); }

  SessionEntryPtr loggedInEntry(uint16_t port) {
    mRecord.setSession("A");
    mRecord.setHost("127.0.0.1");
    mRecord.setPort(port);
    mRecord.setUsername("user");
    mRecord.setPassword("pw");
    const ServerCertificateCheck refuse = [](ssl_st*, const ServerIdentity&) { return false; };
    auto entry = std::make_shared<SessionEntry>();
    entry->name = "A";
    entry->session = realSessionFactory(refuse)(&mCallbacks, &mRecord);
    EXPECT_EQ(entry->session->connect(), 0);
    entry->idleSince = steadyNanoseconds();
    return entry;
  }

  CTCCallbacks mCallbacks;
  CConnectionMetadata mRecord;
  SessionTable mTable;
  DeferredLog mLog;
};

TEST_F(KeepAliveYields, ASilentServerIsLetGoWithinTheKeepAlivesLimitAndTheWaitingOperationLogsInAgain) {
  // The first session answers its login, then nothing: the keep-alive's
  // command waits in vain.
  FtpScript silent = kestrel::test::loginScript();
  FtpScript again = kestrel::test::loginScript();
  again.respond("CWD /home/ftp", "250 ok\r\n").respond("MKD new", "257 \"/home/ftp/new\" created\r\n");
  ScriptedFtpServer server({silent, again});
  SessionEntryPtr entry = loggedInEntry(server.port());
  ASSERT_TRUE(entry->session);
  mTable.addBrowsing(entry);

  KeepAliveLimits limits;
  limits.interval = 50ms;
  limits.maxIdle = 1h;
  limits.exchange = 1s;
  KeepAlive keepAlive(mTable, limits, mLog);
  // USER, PASS, PWD of the login, then the keep-alive's command: from now
  // on the keep-alive holds the session.
  ASSERT_TRUE(server.waitForCommands(4, std::chrono::seconds(kReplySeconds)));
  const auto asked = std::chrono::steady_clock::now();
  {
    const SessionUse use(entry, "");
    EXPECT_TRUE(use.session().makeDirectory("new"));
  }
  const auto waited = std::chrono::steady_clock::now() - asked;
  keepAlive.stop();

  // Generous beside the 1 s limit, far below the operations' reply limit.
  EXPECT_LT(waited, std::chrono::seconds(kReplySeconds / 2))
      << std::chrono::duration_cast<std::chrono::milliseconds>(waited).count() << " ms";
  EXPECT_EQ(server.connectionsAccepted(), 2);
  EXPECT_TRUE(server.errors().empty()) << ::testing::PrintToString(server.errors());
}

}  // namespace
