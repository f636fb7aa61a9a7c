// An export the host calls from inside one of the plugin's callbacks (a
// progress report here) while the operation that made it is running: on the
// connection that operation holds and on another one, on the main thread and
// on a worker. The nested call fails at once with a line naming the busy
// connection; the outer transfer goes on and arrives whole.
#include <gtest/gtest.h>

#include <thread>

#include "tests/e2e/plugin_with_server.h"

namespace kestrel::e2e {
namespace {

using test::FtpServerKind;

using Reentry = PluginWithServer;

struct Nested {
  LoadedPlugin::Listing sameConnection, otherConnection;
  int download = -1;
  bool ran = false;
};

TEST_P(Reentry, AnExportFromInsideAProgressReportIsRefusedAndTheTransferArrivesWhole) {
  const std::string content = patterned(4 * 1024 * 1024 + 9);
  mServer->putFile("big.bin", content);
  mServer->putFile("small.txt", "small");
  mServer->makeDir("other/inner");  // a listing of it has an entry: refused is not empty
  ASSERT_TRUE(mPlugin->list(on("B")).ok) << record().dump();

  for (const bool onWorker : {false, true}) {
    SCOPED_TRACE(onWorker ? "on a worker" : "on the main thread");
    record().clear();
    Nested nested;
    record().onProgress([&](int) {
      if (nested.ran) return false;
      nested.ran = true;
      nested.sameConnection = mPlugin->list(onA("other"));
      nested.otherConnection = mPlugin->list(on("B", "other"));
      nested.download = mPlugin->getFile(onA("small.txt"), local("small.txt"), 0);
      return false;
    });
    const std::string target = local(onWorker ? "worker.bin" : "main.bin");
    int result = -1;
    auto download = [&] { result = mPlugin->getFile(onA("big.bin"), target, 0); };
    if (onWorker)
      std::thread(download).join();
    else
      download();
    record().onProgress(nullptr);

    EXPECT_EQ(result, host::kFileOk) << record().dump();
    EXPECT_TRUE(readFile(target) == content);
    ASSERT_TRUE(nested.ran);
    EXPECT_FALSE(nested.sameConnection.ok);
    EXPECT_FALSE(nested.otherConnection.ok);
    EXPECT_EQ(nested.download, host::kFileReadError);
    EXPECT_FALSE(exists(local("small.txt")));
    EXPECT_TRUE(record().logged("FsFindFirst refused: the host called it from inside a callback while this "
                                "thread's operation on A is running",
                                host::kMsgImportantError))
        << record().dump();
    EXPECT_TRUE(record().logged("FsGetFile refused")) << record().dump();
  }
  // Both connections still serve the panel afterwards.
  EXPECT_TRUE(mPlugin->list(onA("other")).ok) << record().dump();
  EXPECT_TRUE(mPlugin->list(on("B", "other")).ok) << record().dump();
}

INSTANTIATE_TEST_SUITE_P(PlainAndTls, Reentry,
                         ::testing::Values(ServerCase{FtpServerKind::Vsftpd, NONE},
                                           ServerCase{FtpServerKind::Vsftpd, AUTH_TLS_SECURE}),
                         caseName);

}  // namespace
}  // namespace kestrel::e2e
