// Idle sessions kept open past the server's idle limit by the plugin's own
// keep-alive thread, and closed politely after the longest idleness.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>

#include "tests/e2e/plugin_with_server.h"

namespace kestrel::e2e {
namespace {

using test::FtpServerKind;

constexpr int kServerIdleSeconds = 3;

int logins() {
  int count = 0;
  for (const LogLine& line : HostRecord::instance().lines()) count += line.text == "PASS *******";
  return count;
}

// The keep-alive's lines reach the host with the next export; an export
// that touches no session (a status notification) fetches them. Waiting for
// them is waiting for the state, not for a time.
int keepAliveCommands(LoadedPlugin& plugin) {
  plugin.statusInfo(hostPath({}), 1, 1);
  int count = 0;
  for (const LogLine& line : HostRecord::instance().lines()) count += line.text == "PWD" || line.text == "TYPE I";
  return count;
}

class KeepAliveTest : public PluginWithServer {
 protected:
  void adjustServer(test::RealFtpServerOptions& options) override { options.idleTimeoutSeconds = kServerIdleSeconds; }
  // A command every second, goodbye after a minute of idleness.
  virtual const char* limits() const { return "1000,60000"; }
  void SetUp() override {
    ::setenv("KESTREL_TEST_KEEPALIVE_MS", limits(), 1);
    PluginWithServer::SetUp();
  }
  void TearDown() override {
    PluginWithServer::TearDown();
    ::unsetenv("KESTREL_TEST_KEEPALIVE_MS");
  }
};

TEST_P(KeepAliveTest, ASessionIdleForTwiceTheServersLimitWorksWithoutLoggingIn) {
  mServer->makeDir("dir/inner");
  ASSERT_TRUE(mPlugin->list(onA()).ok) << record().dump();
  ASSERT_EQ(logins(), 1);
  const double idleFrom = test::monotonicSeconds();
  // Idle for twice the server's limit (the time itself is what is needed);
  // the plugin is asked for its waiting lines meanwhile.
  const double start = test::monotonicSeconds();
  while (test::monotonicSeconds() - idleFrom < 2.0 * kServerIdleSeconds + 0.5) {
    keepAliveCommands(*mPlugin);
    ASSERT_LT(test::monotonicSeconds() - start, 120.0);
    ::usleep(100 * 1000);
  }
  EXPECT_GE(keepAliveCommands(*mPlugin), kServerIdleSeconds) << record().dump();
  EXPECT_FALSE(record().logged("did not answer")) << record().dump();

  LoadedPlugin::Listing listing = mPlugin->list(onA("dir"));
  ASSERT_TRUE(listing.ok) << record().dump();
  EXPECT_EQ(listing.names(), std::vector<std::string>{"inner"});
  EXPECT_EQ(logins(), 1) << "no second login: " << record().dump();
}

// After the longest idleness the session says goodbye; the next operation
// logs in again and works.
class KeepAliveEndTest : public KeepAliveTest {
 protected:
  const char* limits() const override { return "300,1200"; }
};

TEST_P(KeepAliveEndTest, AfterTheLongestIdlenessTheSessionQuitsAndTheNextOperationLogsIn) {
  mServer->makeDir("dir/inner");
  ASSERT_TRUE(mPlugin->list(onA()).ok) << record().dump();
  const double start = test::monotonicSeconds();
  while (!record().logged("idle for 1 s; closing it")) {
    mPlugin->statusInfo(hostPath({}), 1, 1);
    ASSERT_LT(test::monotonicSeconds() - start, 120.0) << record().dump();
    ::usleep(50 * 1000);
  }
  EXPECT_TRUE(record().logged("QUIT", host::kMsgDetails)) << record().dump();
  ASSERT_TRUE(mPlugin->list(onA("dir")).ok) << record().dump();
  EXPECT_EQ(logins(), 2);
}

INSTANTIATE_TEST_SUITE_P(ServersWithAnIdleLimit, KeepAliveEndTest,
                         ::testing::Values(ServerCase{FtpServerKind::Vsftpd, NONE},
                                           ServerCase{FtpServerKind::PureFtpd, AUTH_TLS}),
                         caseName);

INSTANTIATE_TEST_SUITE_P(ServersWithAnIdleLimit, KeepAliveTest,
                         ::testing::Values(ServerCase{FtpServerKind::Vsftpd, NONE},
                                           ServerCase{FtpServerKind::Vsftpd, AUTH_TLS_SECURE},
                                           ServerCase{FtpServerKind::Proftpd, PLAIN}),
                         caseName);

}  // namespace
}  // namespace kestrel::e2e
