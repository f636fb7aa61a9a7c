// Hidden entries, the start folder and the commands after login against the
// real servers, plain FTP: vsftpd offers no MLSD and hides dot files from a
// bare LIST, so there "LIST -a" is the only way to see ".htaccess".
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/ftp/session_test_env.h"
#include "tests/support/real_ftp_server.h"

namespace kestrel::test {
namespace {

class RealServerOptions : public ::testing::TestWithParam<FtpServerKind> {
 protected:
  void SetUp() override {
    SessionTestEnv::reset();
    RealFtpServerOptions options;
    options.kind = GetParam();
    mServer = std::make_unique<RealFtpServer>(options);
    mServer->makeDir("site");
    mServer->putFile("site/.htaccess", "Deny from all\n");
    mServer->putFile("site/index.html", "<html></html>\n");
  }
  void TearDown() override {
    if (HasFailure()) std::cerr << "host log:\n" << SessionTestEnv::logText() << "server log:\n" << mServer->readLog();
  }

  std::vector<std::string> listed(const ConnectionOptions& options, const std::string& path) {
    auto record = makeRecord("127.0.0.1", mServer->port(), mServer->user(), mServer->password(), NONE);
    record->setOptions(options);
    auto session = makeSession(record.get());
    EXPECT_EQ(session->connect(), 0);
    DirEntryList entries;
    EXPECT_EQ(session->getDirectoryList(path, entries), 1);
    std::vector<std::string> names;
    for (const DirEntry& entry : entries) names.push_back(entry.mName);
    std::sort(names.begin(), names.end());
    return names;
  }

  std::unique_ptr<RealFtpServer> mServer;
};

TEST_P(RealServerOptions, DotFilesAreListed) {
  EXPECT_EQ(listed(ConnectionOptions(), "site"), (std::vector<std::string>{".htaccess", "index.html"}));
  EXPECT_FALSE(SessionTestEnv::logContains("from now on")) << SessionTestEnv::logText();
  // What the option is for: vsftpd shows no dot file to a bare LIST.
  if (GetParam() == FtpServerKind::Vsftpd) {
    ConnectionOptions withoutHidden;
    withoutHidden.listHidden = false;
    EXPECT_EQ(listed(withoutHidden, "site"), std::vector<std::string>{"index.html"});
  }
}

TEST_P(RealServerOptions, TheStartFolderIsTheRootAndCommandsAfterLoginAreAnswered) {
  ConnectionOptions options;
  options.startFolder = "site";
  options.postLogin = "SYST\nNOSUCHCOMMAND";
  EXPECT_EQ(listed(options, ""), (std::vector<std::string>{".htaccess", "index.html"}));
  EXPECT_TRUE(SessionTestEnv::logContains("replied to SYST: 215")) << SessionTestEnv::logText();
  EXPECT_TRUE(SessionTestEnv::logContains("refused NOSUCHCOMMAND: 5")) << SessionTestEnv::logText();
}

INSTANTIATE_TEST_SUITE_P(EveryServer, RealServerOptions,
                         ::testing::Values(FtpServerKind::Vsftpd, FtpServerKind::Proftpd, FtpServerKind::PureFtpd),
                         [](const ::testing::TestParamInfo<FtpServerKind>& info) {
                           std::string name = toString(info.param);
                           name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                           return name;
                         });

}  // namespace
}  // namespace kestrel::test
