// Quick connect through the exports against vsftpd, plain and with AUTH TLS
// and protected data: the address and password the host is asked for make a
// connection the panel goes to, that lists and downloads, that a background
// transfer uses without asking, and that no connections file ever holds.
#include <gtest/gtest.h>

#include <thread>

#include "platform/host_path.h"

#include "tests/e2e/marshalling_host.h"
#include "tests/e2e/plugin_with_server.h"

namespace kestrel::e2e {
namespace {

using test::FtpServerKind;

// Passed to `statusInfo` around the background download: start before it, end after it, both with
// the same folder and operation number.
constexpr int kStatusStart = 0, kStatusEnd = 1;
constexpr int kOpGetMultiBackground = 19;

// Derives the address to type and the name to expect from the running server and the test
// parameter, so one test body covers both the plain and the TLS run.
class QuickConnect : public PluginWithServer {
 protected:
  std::string address(const std::string& path) const {
    const char* scheme = GetParam().type == AUTH_TLS_SECURE ? "ftpes://" : "ftp://";
    return scheme + std::string(mServer->user()) + "@127.0.0.1:" + std::to_string(mServer->port()) + path;
  }
  // The address without scheme and path. The tests expect the root to list the connection under
  // exactly this name.
  std::string connectionName() const {
    return std::string(mServer->user()) + "@127.0.0.1:" + std::to_string(mServer->port());
  }
  // Both files in one string with a divider between them, so a single comparison before and after
  // covers the two, and text moving from one to the other would also show.
  std::string connectionFiles() const {
    return readFile(mProfileDir + "/global/kestrel_connections.xml") + "\n--\n" +
           readFile(mProfileDir + "/user/kestrel_connections.xml");
  }
  // Counts over everything recorded so far, not since the last call, so the expected numbers in a
  // test are running totals.
  int requestsOf(int type) const {
    int count = 0;
    for (const Request& request : HostRecord::instance().requests()) count += request.type == type;
    return count;
  }
  // A substring search: the text is found even in the middle of a longer log line.
  bool anyLineHolds(const std::string& text) const {
    for (const LogLine& line : HostRecord::instance().lines())
      if (line.text.find(text) != std::string::npos) return true;
    return false;
  }
};

TEST_P(QuickConnect, TheAddressOpensAConnectionThatListsDownloadsAndIsWrittenNowhere) {
  const std::string content = patterned(300000);
  mServer->putFile("dir/data.bin", content);
  // Taken before the first open, so that anything the quick connection writes makes the comparison
  // at the end fail.
  const std::string filesBefore = connectionFiles();

  record().setAddress(address("/dir"));
  std::string name = hostPath({"Quick connect"});
  // `name` goes in as the entry and comes back as the place the panel should go to. The calls
  // below build on that new value.
  ASSERT_EQ(mPlugin->execute(name, "open"), host::kExecSymlink) << record().dump();
  EXPECT_EQ(name, hostPath({connectionName(), "dir"}));
  EXPECT_EQ(requestsOf(host::kRequestUrl), 1);
  EXPECT_EQ(requestsOf(host::kRequestPassword), 1);

  LoadedPlugin::Listing dir = mPlugin->list(name);
  ASSERT_TRUE(dir.ok) << "last error " << dir.lastError << "\n" << record().dump();
  ASSERT_EQ(dir.names(), std::vector<std::string>{"data.bin"});
  ASSERT_EQ(mPlugin->getFile(name + hostPath({"data.bin"}), local("down.bin"), 0), host::kFileOk);
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print both 300000-byte strings on a
  // failure.
  EXPECT_TRUE(readFile(local("down.bin")) == content);
  // The TLS run must show that the data channel was protected too; the plain run only has to show
  // the download command.
  EXPECT_TRUE(record().logged(usesTls(GetParam().type) ? "200 PROT now Private" : "RETR data.bin")) << record().dump();

  // Beside the saved connections until unload, so that the panel can go back.
  LoadedPlugin::Listing root = mPlugin->list(hostPath({}));
  EXPECT_EQ(root.names(), (std::vector<std::string>{"A", "B", "Down", "Ask", connectionName(), "Connections",
                                                    "Quick connect"}));

  // A background transfer logs in with the password typed for it, asking nothing.
  const size_t requestsBefore = record().requests().size();
  MarshallingHost host(std::this_thread::get_id());
  int result = -1;
  // The status calls name the folder with a closing separator, while the file name is built from
  // `name` without one.
  const std::string folder = name + host::kPathSeparator;
  host.run(
      [&] {
        mPlugin->statusInfo(folder, kStatusStart, kOpGetMultiBackground);
        result = mPlugin->getFile(name + hostPath({"data.bin"}), local("background.bin"), 0);
        mPlugin->statusInfo(folder, kStatusEnd, kOpGetMultiBackground);
      },
      [] {});
  EXPECT_EQ(result, host::kFileOk) << record().dump();
  EXPECT_TRUE(readFile(local("background.bin")) == content);
  // Compares the count of all requests, not just password ones, so any question during the
  // transfer fails here.
  EXPECT_EQ(record().requests().size(), requestsBefore);

  // The same address again goes there without a second password question.
  name = hostPath({"Quick connect"});
  // The first open replaced `name` with the connection's path, so it has to be set back to the
  // entry before opening again.
  ASSERT_EQ(mPlugin->execute(name, "open"), host::kExecSymlink);
  EXPECT_EQ(requestsOf(host::kRequestPassword), 1);

  EXPECT_EQ(connectionFiles(), filesBefore);
  EXPECT_FALSE(anyLineHolds(mServer->password()));
}

TEST_P(QuickConnect, AnAddressHoldingAPasswordIsRefusedAndNeverShown) {
  // Built by hand because `address()` never includes a password.
  record().setAddress("ftp://" + std::string(mServer->user()) + ":Typed-Secret@127.0.0.1:" +
                      std::to_string(mServer->port()) + "/");
  std::string name = hostPath({"Quick connect"});
  EXPECT_EQ(mPlugin->execute(name, "open"), host::kExecError);
  EXPECT_TRUE(record().logged("leave the password out of the address", host::kMsgImportantError)) << record().dump();
  EXPECT_FALSE(anyLineHolds("Typed-Secret"));
  // The text of a question is recorded apart from the log lines, so it needs a search of its own.
  for (const Request& request : record().requests()) EXPECT_EQ(request.text.find("Typed-Secret"), std::string::npos);
  EXPECT_EQ(requestsOf(host::kRequestPassword), 0);
  // The refused address must leave no connection behind: the root holds the saved entries alone.
  EXPECT_EQ(mPlugin->list(hostPath({})).names(),
            (std::vector<std::string>{"A", "B", "Down", "Ask", "Connections", "Quick connect"}));
}

INSTANTIATE_TEST_SUITE_P(Vsftpd, QuickConnect,
                         ::testing::Values(ServerCase{FtpServerKind::Vsftpd, NONE},
                                           ServerCase{FtpServerKind::Vsftpd, AUTH_TLS_SECURE}),
                         caseName);

}  // namespace
}  // namespace kestrel::e2e
