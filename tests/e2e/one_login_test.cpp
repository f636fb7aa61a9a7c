// A server that takes one login per client: the panel's session holds it, so
// the host's background transfers run on that session instead of failing,
// and the main thread is told at once, not made to wait, while one does.
#include <gtest/gtest.h>

#include <thread>

#include "tests/e2e/marshalling_host.h"
#include "tests/e2e/plugin_with_server.h"

namespace kestrel::e2e {
namespace {

using test::FtpServerKind;

constexpr int kStatusStart = 0, kStatusEnd = 1;
constexpr int kOpGetMultiBackground = 19, kOpPutMultiBackground = 20;
constexpr const char kRunsOnThePanel[] = "takes no more logins from here: this operation runs on the panel's session";

int linesWith(const std::string& part) {
  int count = 0;
  for (const LogLine& line : HostRecord::instance().lines()) count += line.text.find(part) != std::string::npos;
  return count;
}

class OneLogin : public PluginWithServer {
 protected:
  void adjustServer(test::RealFtpServerOptions& options) override { options.connectionsPerClient = 1; }
};

TEST_P(OneLogin, BackgroundTransfersRunOnThePanelsSessionWhole) {
  const std::string content = patterned(4 * 1024 * 1024 + 21);
  mServer->putFile("down.bin", content);
  writeFile(local("up.bin"), content);
  mServer->makeDir("other/inner");
  ASSERT_TRUE(mPlugin->list(onA()).ok) << record().dump();

  MarshallingHost host(std::this_thread::get_id());
  int downloaded = -1, uploaded = -1;
  LoadedPlugin::Listing during;
  host.run(
      [&] {
        mPlugin->statusInfo(onA() + "/", kStatusStart, kOpGetMultiBackground);
        downloaded = mPlugin->getFile(onA("down.bin"), local("down.bin"), 0);
        mPlugin->statusInfo(onA() + "/", kStatusEnd, kOpGetMultiBackground);
        mPlugin->statusInfo(onA() + "/", kStatusStart, kOpPutMultiBackground);
        uploaded = mPlugin->putFile(local("up.bin"), onA("up.bin"), 0);
        mPlugin->statusInfo(onA() + "/", kStatusEnd, kOpPutMultiBackground);
      },
      // The worker holds the only login now: the panel is refused at once.
      [&] { during = mPlugin->list(onA("other")); });

  EXPECT_EQ(downloaded, host::kFileOk) << record().dump();
  EXPECT_EQ(uploaded, host::kFileOk) << record().dump();
  EXPECT_TRUE(readFile(local("down.bin")) == content);
  EXPECT_TRUE(readFile(served("up.bin")) == content);
  EXPECT_EQ(linesWith(kRunsOnThePanel), 2) << record().dump();
  EXPECT_FALSE(during.ok);
  EXPECT_TRUE(record().logged("a background transfer is using it", host::kMsgImportantError)) << record().dump();

  // The panel's session is the one it was, still logged in.
  const LoadedPlugin::Listing after = mPlugin->list(onA());
  ASSERT_TRUE(after.ok) << record().dump();
  EXPECT_NE(after.find("up.bin"), nullptr);
}

TEST_P(OneLogin, WithoutAPanelSessionTheBackgroundTransferFailsSayingWhy) {
  mServer->putFile("x.txt", "xyz");
  // Another client of this address holds the only login.
  ASSERT_TRUE(mPlugin->list(on("B")).ok) << record().dump();
  int result = -1;
  std::thread([&] { result = mPlugin->getFile(onA("x.txt"), local("x.txt"), 0); }).join();
  EXPECT_EQ(result, host::kFileReadError);
  EXPECT_FALSE(exists(local("x.txt")));
  EXPECT_TRUE(record().logged("no session of it is open in a panel", host::kMsgImportantError)) << record().dump();
}

INSTANTIATE_TEST_SUITE_P(EveryServer, OneLogin,
                         ::testing::Values(ServerCase{FtpServerKind::Vsftpd, NONE},
                                           ServerCase{FtpServerKind::Vsftpd, AUTH_TLS_SECURE},
                                           ServerCase{FtpServerKind::Proftpd, PLAIN},
                                           ServerCase{FtpServerKind::PureFtpd, NONE}),
                         caseName);

}  // namespace
}  // namespace kestrel::e2e
