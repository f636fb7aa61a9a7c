// A connection that asks for no keep-alive: its idle session gets no
// command, while another connection's idle session is kept alive.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "base/CTCCallbacks.h"
#include "ftp/FtpSession.h"
#include "plugin/DeferredLog.h"
#include "plugin/KeepAlive.h"
#include "plugin/SessionTable.h"
#include "tests/support/login_script.h"
#include "tests/support/scripted_ftp_server.h"

namespace {

using namespace std::chrono_literals;
using kestrel::test::FtpScript;
using kestrel::test::ScriptedFtpServer;

// Logs two real sessions in to two scripted servers, puts both in one session table and lets one
// KeepAlive work on it. The keepAlive option goes from a record's options into its table entry
// inside loggedIn, so a record's options have to be set before that call. The commands reaching
// the kept server act as the clock: when two have come after its login, the quiet server's count
// must still be what it was after its own login.
class KeepAliveOff : public ::testing::Test {
 protected:
  SessionEntryPtr loggedIn(CConnectionMetadata& record, const char* name, uint16_t port) {
    record.setSession(name);
    record.setHost("127.0.0.1");
    record.setPort(port);
    record.setUsername("user");
    record.setPassword("pw");
    const ServerCertificateCheck refuse = [](ssl_st*, const ServerIdentity&) { return false; };
    auto entry = std::make_shared<SessionEntry>();
    entry->name = name;
    entry->session = realSessionFactory(refuse)(&mCallbacks, &record);
    EXPECT_EQ(entry->session->connect(), 0);
    entry->keepAlive = record.getOptions().keepAlive;
    entry->idleSince = steadyNanoseconds();
    return entry;
  }

  CTCCallbacks mCallbacks;
  CConnectionMetadata mQuiet, mKept;
  SessionTable mTable;
  DeferredLog mLog;
};

TEST_F(KeepAliveOff, AnIdleSessionOfAConnectionWithoutKeepAliveGetsNoCommand) {
  FtpScript quietScript = kestrel::test::loginScript();
  quietScript.respond("FEAT", "500 No features\r\n");
  FtpScript keptScript = kestrel::test::loginScript();
  // Answers 200 to whatever follows, so the kept session survives any number of rounds; the quiet
  // script has no reply beyond FEAT.
  keptScript.respond("FEAT", "500 No features\r\n").replyToEverything(200, "OK");
  ScriptedFtpServer quietServer(quietScript), keptServer(keptScript);
  ConnectionOptions noKeepAlive;
  noKeepAlive.keepAlive = false;
  mQuiet.setOptions(noKeepAlive);
  // The quiet one first: every round visits it before the other.
  mTable.addBrowsing(loggedIn(mQuiet, "Quiet", quietServer.port()));
  mTable.addBrowsing(loggedIn(mKept, "Kept", keptServer.port()));
  // Both counts are taken before the KeepAlive exists, so they hold login commands alone.
  const size_t quietLogin = quietServer.commands().size();
  const size_t keptLogin = keptServer.commands().size();

  KeepAliveLimits limits;
  // Two rounds are due after roughly 0.1 s, far inside the 30 s wait below.
  limits.interval = 50ms;
  limits.maxIdle = 1h;
  limits.exchange = 5s;
  KeepAlive keepAlive(mTable, limits, mLog);
  // Two rounds of keep-alive on the other connection.
  ASSERT_TRUE(keptServer.waitForCommands(keptLogin + 2, 30s)) << ::testing::PrintToString(keptServer.commands());
  keepAlive.stop();
  EXPECT_EQ(quietServer.commands().size(), quietLogin) << ::testing::PrintToString(quietServer.commands());
  EXPECT_TRUE(quietServer.errors().empty()) << ::testing::PrintToString(quietServer.errors());
}

}  // namespace
