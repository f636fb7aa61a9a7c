// Transfers on a worker thread while the main thread browses, as the host
// runs them once the plugin says downloads and uploads may run in the
// background: the host marshals the worker's progress reports to its main
// thread and waits there, so the main thread must never wait for the worker.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include "tests/e2e/marshalling_host.h"
#include "tests/e2e/plugin_with_server.h"

namespace kestrel::e2e {
namespace {

using test::FtpServerKind;

constexpr int kStatusStart = 0, kStatusEnd = 1;
constexpr int kOpGetMultiBackground = 19, kOpPutMultiBackground = 20;

int logins() {
  int count = 0;
  for (const LogLine& line : HostRecord::instance().lines()) count += line.text == "PASS *******";
  return count;
}

using Background = PluginWithServer;

TEST_P(Background, ADownloadOnAWorkerLeavesTheMainThreadBrowsingTheSameConnection) {
  const std::string content = patterned(6 * 1024 * 1024 + 17);
  mServer->putFile("big.bin", content);
  mServer->makeDir("other/inner");
  ASSERT_TRUE(mPlugin->list(onA()).ok) << record().dump();  // the panel, and any certificate question
  const size_t questionsBefore = record().requests().size();
  ASSERT_EQ(logins(), 1);

  MarshallingHost host(std::this_thread::get_id());
  int result = -1;
  LoadedPlugin::Listing during;
  host.run(
      [&] {
        mPlugin->statusInfo(onA() + "/", kStatusStart, kOpGetMultiBackground);
        result = mPlugin->getFile(onA("big.bin"), local("big.bin"), 0);
        mPlugin->statusInfo(onA() + "/", kStatusEnd, kOpGetMultiBackground);
      },
      [&] { during = mPlugin->list(onA("other")); });

  EXPECT_EQ(result, host::kFileOk) << record().dump();
  EXPECT_TRUE(readFile(local("big.bin")) == content);
  EXPECT_GT(host.reportsServed, 0);
  ASSERT_TRUE(during.ok) << record().dump();
  EXPECT_EQ(during.names(), std::vector<std::string>{"inner"});
  // One login for the background session, with what the connection had:
  // no question, no second certificate question.
  EXPECT_EQ(logins(), 2);
  EXPECT_EQ(record().requests().size(), questionsBefore);
  EXPECT_TRUE(record().logged("the background session for A is closed")) << record().dump();

  // The browsing session was never closed for it.
  ASSERT_TRUE(mPlugin->list(onA()).ok);
  EXPECT_EQ(logins(), 2);
}

TEST_P(Background, AnUploadOnAWorkerLeavesTheMainThreadBrowsing) {
  const std::string content = patterned(5 * 1024 * 1024 + 3);
  writeFile(local("up.bin"), content);
  mServer->makeDir("other/inner");
  ASSERT_TRUE(mPlugin->list(on("B")).ok) << record().dump();
  ASSERT_TRUE(mPlugin->list(onA()).ok) << record().dump();
  const size_t questionsBefore = record().requests().size();

  MarshallingHost host(std::this_thread::get_id());
  int result = -1;
  LoadedPlugin::Listing onOther, onSame;
  host.run(
      [&] {
        mPlugin->statusInfo(onA() + "/", kStatusStart, kOpPutMultiBackground);
        result = mPlugin->putFile(local("up.bin"), onA("up.bin"), 0);
        mPlugin->statusInfo(onA() + "/", kStatusEnd, kOpPutMultiBackground);
      },
      [&] {
        onOther = mPlugin->list(on("B", "other"));
        onSame = mPlugin->list(onA("other"));
      });

  EXPECT_EQ(result, host::kFileOk) << record().dump();
  EXPECT_TRUE(readFile(served("up.bin")) == content);
  EXPECT_TRUE(onOther.ok) << record().dump();
  EXPECT_TRUE(onSame.ok) << record().dump();
  EXPECT_EQ(record().requests().size(), questionsBefore);
  EXPECT_EQ(logins(), 3) << "A and B browsing, one background session";
}

// A background session logs in with what the connection has in memory and
// never asks; without it, it fails with a clear line.
TEST_P(Background, AWorkerUsesThePasswordTypedOnTheMainThreadAndNeverAsks) {
  mServer->putFile("x.txt", "xyz");
  int before = -1, after = -1;
  std::thread([&] { before = mPlugin->getFile(on("Ask", "x.txt"), local("before.txt"), 0); }).join();
  EXPECT_EQ(before, host::kFileReadError);
  EXPECT_TRUE(record().requests().empty());
  // The certificate question comes first on TLS, the password otherwise.
  EXPECT_TRUE(record().logged(usesTls(GetParam().type) ? "cannot be confirmed during this operation"
                                                        : "during a background operation"))
      << record().dump();
  EXPECT_FALSE(exists(local("before.txt")));

  ASSERT_TRUE(mPlugin->list(on("Ask")).ok) << record().dump();  // asks for the password (and certificate)
  const size_t asked = record().requests().size();
  ASSERT_GE(asked, 1u);
  std::thread([&] { after = mPlugin->getFile(on("Ask", "x.txt"), local("after.txt"), 0); }).join();
  EXPECT_EQ(after, host::kFileOk) << record().dump();
  EXPECT_EQ(readFile(local("after.txt")), "xyz");
  EXPECT_EQ(record().requests().size(), asked);
}

// The host copies and moves between two panels of the plugin on a worker:
// within a server and between two connections, byte for byte, through a
// local file that is gone afterwards.
TEST_P(Background, CopiesWithinAServerAndBetweenConnectionsByteForByte) {
  const std::string content = patterned(3 * 1024 * 1024 + 5);
  mServer->putFile("src.bin", content);
  mServer->makeDir("to");
  const std::string temporary = local("tmp");
  ASSERT_EQ(::mkdir(temporary.c_str(), 0700), 0);
  ::setenv("TMPDIR", temporary.c_str(), 1);
  ASSERT_TRUE(mPlugin->list(onA()).ok) << record().dump();
  ASSERT_TRUE(mPlugin->list(on("B")).ok) << record().dump();
  const size_t questions = record().requests().size();

  MarshallingHost host(std::this_thread::get_id());
  int copied = -1, across = -1, refused = -1, moved = -1;
  LoadedPlugin::Listing during;
  host.run(
      [&] {
        copied = mPlugin->renMov(onA("src.bin"), onA("to/copy.bin"), 0, 0);
        across = mPlugin->renMov(onA("src.bin"), on("B", "to/across.bin"), 0, 0);
        refused = mPlugin->renMov(onA("src.bin"), on("B", "to/across.bin"), 1, 0);
        moved = mPlugin->renMov(onA("src.bin"), on("B", "moved.bin"), 1, 1);
      },
      [&] { during = mPlugin->list(onA()); });
  ::unsetenv("TMPDIR");

  EXPECT_EQ(copied, host::kFileOk) << record().dump();
  EXPECT_EQ(across, host::kFileOk) << record().dump();
  EXPECT_EQ(refused, host::kFileExists);
  EXPECT_EQ(moved, host::kFileOk) << record().dump();
  EXPECT_TRUE(readFile(served("to/copy.bin")) == content);
  EXPECT_TRUE(readFile(served("to/across.bin")) == content);
  EXPECT_TRUE(readFile(served("moved.bin")) == content);
  EXPECT_FALSE(exists(served("src.bin"))) << "a move deletes its source once the copy is there";
  EXPECT_TRUE(during.ok);
  EXPECT_TRUE(std::filesystem::is_empty(temporary)) << "the local file is removed";
  EXPECT_EQ(record().requests().size(), questions);
}

INSTANTIATE_TEST_SUITE_P(EveryServerPlainAndTls, Background,
                         ::testing::Values(ServerCase{FtpServerKind::Vsftpd, NONE},
                                           ServerCase{FtpServerKind::Vsftpd, AUTH_TLS_SECURE},
                                           ServerCase{FtpServerKind::Proftpd, PLAIN},
                                           ServerCase{FtpServerKind::Proftpd, SSL},
                                           ServerCase{FtpServerKind::PureFtpd, NONE},
                                           ServerCase{FtpServerKind::PureFtpd, AUTH_TLS}),
                         caseName);

}  // namespace
}  // namespace kestrel::e2e
