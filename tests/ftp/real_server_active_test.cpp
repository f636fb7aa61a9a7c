// Active data connections against vsftpd, proftpd and pure-ftpd, on
// 127.0.0.1 and [::1], in the clear and with AUTH TLS and protected data:
// vsftpd and proftpd refuse passive mode here, so every listing, download
// and upload has to come through the client's listener. The listener takes a
// port from a range of its own.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "tests/ftp/session_data_connection.h"
#include "tests/ftp/session_test_env.h"
#include "tests/support/file_contents.h"
#include "tests/support/port_block.h"
#include "tests/support/real_ftp_server.h"

namespace kestrel::test {
namespace {

struct ActiveCase {
  FtpServerKind kind;
  ConnectionType type;
  bool ipv6;
  DataConnectionMode mode;
};

std::vector<ActiveCase> allCases() {
  std::vector<ActiveCase> cases;
  for (FtpServerKind kind : {FtpServerKind::Vsftpd, FtpServerKind::Proftpd, FtpServerKind::PureFtpd})
    for (bool ipv6 : {false, true})
      for (ConnectionType type : {NONE, AUTH_TLS_SECURE}) cases.push_back({kind, type, ipv6, DataConnectionMode::active});
  // Automatic: passive refused, then active for the rest of the session.
  for (FtpServerKind kind : {FtpServerKind::Vsftpd, FtpServerKind::Proftpd})
    cases.push_back({kind, AUTH_TLS_SECURE, false, DataConnectionMode::automatic});
  return cases;
}

std::string caseName(const ::testing::TestParamInfo<ActiveCase>& info) {
  std::string kind = toString(info.param.kind);
  kind.erase(std::remove(kind.begin(), kind.end(), '-'), kind.end());
  return kind + (info.param.type == NONE ? "_NONE" : "_AUTH_TLS_SECURE") + (info.param.ipv6 ? "_IPv6" : "") +
         (info.param.mode == DataConnectionMode::automatic ? "_automatic" : "");
}

class RealServerActive : public ::testing::TestWithParam<ActiveCase> {
 protected:
  void SetUp() override {
    SessionTestEnv::reset();
    RealFtpServerOptions options;
    options.kind = GetParam().kind;
    options.security = GetParam().type == NONE ? FtpSecurity::Plain : FtpSecurity::ExplicitTlsSecureData;
    options.ipv6 = GetParam().ipv6;
    options.passive = false;
    mServer = std::make_unique<RealFtpServer>(options);
    mRecord = makeRecord(GetParam().ipv6 ? "[::1]" : "127.0.0.1", mServer->port(), mServer->user(),
                         mServer->password(), GetParam().type);
    mSession = makeSession(mRecord.get());
    // The ports no server of another test takes at the same time.
    mListenPorts = std::make_unique<PortBlock>();
    useDataConnection(*mSession, DataConnectionOptions(GetParam().mode, mListenPorts->first(), mListenPorts->last(), ""));
    mLocalDir = mServer->rootDir() + "/../local-" + std::to_string(::getpid());
    ::mkdir(mLocalDir.c_str(), 0700);
  }
  void TearDown() override {
    mSession.reset();
    if (HasFailure()) std::cerr << "host log:\n" << SessionTestEnv::logText() << "server log:\n" << mServer->readLog();
  }

  std::unique_ptr<RealFtpServer> mServer;
  std::unique_ptr<CConnectionMetadata> mRecord;
  std::unique_ptr<FtpSession> mSession;
  std::unique_ptr<PortBlock> mListenPorts;
  std::string mLocalDir;
};

TEST_P(RealServerActive, ListsAndTransfersByteForByte) {
  ASSERT_EQ(mSession->connect(), 0);
  mSession->setTransferType("I");
  mServer->makeDir("sub");
  mServer->putFile("listed.txt", "x");

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round + 1));
    DirEntryList entries;
    ASSERT_EQ(mSession->getDirectoryList("", entries), 1);
    std::vector<std::string> names;
    for (const DirEntry& entry : entries) names.push_back(entry.mName);
    EXPECT_NE(std::find(names.begin(), names.end(), "listed.txt"), names.end()) << ::testing::PrintToString(names);

    for (size_t size : {size_t(0), size_t(16385), size_t(3 * 1024 * 1024 + 7)}) {
      SCOPED_TRACE("size " + std::to_string(size));
      const std::string data = patterned(size, static_cast<unsigned>(round));
      const std::string remote = "down-" + std::to_string(size) + ".bin";
      mServer->putFile(remote, data);
      const std::string local = mLocalDir + "/" + remote;
      host::RemoteInfo info{static_cast<uint32_t>(size), 0, {0, 0}, 0};
      ASSERT_EQ(mSession->GetFile(remote, local, 1, &info), 0);
      EXPECT_TRUE(readFile(local) == data);
      const std::string uploaded = "sub/up-" + std::to_string(size) + ".bin";
      ASSERT_EQ(mSession->PutFile(uploaded, local, 1), 0);
      EXPECT_TRUE(readFile(mServer->rootDir() + "/" + uploaded) == data);
    }
  }

  const std::string log = SessionTestEnv::logText();
  // IPv6 can only be announced with EPRT; on IPv4 the servers' FEAT decides.
  if (GetParam().ipv6) {
    EXPECT_TRUE(SessionTestEnv::logContains("EPRT |2|::1|")) << log;
  } else {
    EXPECT_TRUE(SessionTestEnv::logContains("PORT 127,0,0,1,") || SessionTestEnv::logContains("EPRT |1|127.0.0.1|"))
        << log;
  }
  // Active from the start: no passive reply ever came (pure-ftpd would give
  // one), nor a refusal of one.
  if (GetParam().mode == DataConnectionMode::active) {
    for (const std::string& line : SessionTestEnv::logLines()) {
      EXPECT_NE(line.compare(0, 6, "3:227 "), 0) << line;
      EXPECT_NE(line.compare(0, 6, "3:229 "), 0) << line;
      EXPECT_EQ(line.find("Permission denied"), std::string::npos) << line;
      EXPECT_EQ(line.find("PASV: Operation not permitted"), std::string::npos) << line;
    }
  }
  size_t fellBack = 0;
  for (const std::string& line : SessionTestEnv::logLines())
    if (line.find("using active data connections for the rest of the session") != std::string::npos) ++fellBack;
  EXPECT_EQ(fellBack, GetParam().mode == DataConnectionMode::automatic ? 1u : 0u) << log;
}

INSTANTIATE_TEST_SUITE_P(AllServers, RealServerActive, ::testing::ValuesIn(allCases()), caseName);

}  // namespace
}  // namespace kestrel::test
