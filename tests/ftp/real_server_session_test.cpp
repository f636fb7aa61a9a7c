// The session against vsftpd, proftpd and pure-ftpd on 127.0.0.1, in every
// security type each serves, and against each on [::1] as well (the host
// field in its bracketed form; data over EPSV). The TLS configurations refuse logins and data
// in the clear, so a login there is itself the proof of protected control.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ftp/tls_test_hooks.h"
#include "tests/ftp/session_test_env.h"
#include "tests/support/real_ftp_server.h"

namespace kestrel::test {
namespace {

struct ServerCase {
  FtpServerKind kind;
  ConnectionType type;
  int tlsMaxVersion;  // 0: whatever the peers agree (TLS 1.3)
  bool ipv6 = false;   // the server listens on [::1] only
};

FtpSecurity securityFor(ConnectionType type) {
  switch (type) {
    case SSL: return FtpSecurity::ImplicitTls;
    case AUTH_SSL:
    case AUTH_TLS_SECURE: return FtpSecurity::ExplicitTlsSecureData;
    case AUTH_TLS: return FtpSecurity::ExplicitTlsClearData;
    default: return FtpSecurity::Plain;
  }
}

const char* typeName(ConnectionType type) {
  switch (type) {
    case NONE: return "NONE";
    case PLAIN: return "PLAIN";
    case SSL: return "SSL";
    case AUTH_SSL: return "AUTH_SSL";
    case AUTH_TLS: return "AUTH_TLS";
    case AUTH_TLS_SECURE: return "AUTH_TLS_SECURE";
  }
  return "?";
}

bool served(FtpServerKind kind, ConnectionType type) {
  // pure-ftpd: no implicit TLS, and AUTH SSL is "not implemented".
  if (kind == FtpServerKind::PureFtpd && (type == SSL || type == AUTH_SSL)) return false;
  return RealFtpServer::supports(kind, securityFor(type));
}

std::vector<ServerCase> allCases() {
  std::vector<ServerCase> cases;
  for (FtpServerKind kind : {FtpServerKind::Vsftpd, FtpServerKind::Proftpd, FtpServerKind::PureFtpd}) {
    for (ConnectionType type : {NONE, SSL, AUTH_SSL, AUTH_TLS, AUTH_TLS_SECURE})
      if (served(kind, type)) cases.push_back({kind, type, 0});
    // Session resumption under TLS 1.2 as well (1.3 is the default above).
    if (served(kind, AUTH_TLS_SECURE)) cases.push_back({kind, AUTH_TLS_SECURE, 0x0303});
    for (ConnectionType type : {NONE, SSL, AUTH_SSL, AUTH_TLS, AUTH_TLS_SECURE})
      if (served(kind, type)) cases.push_back({kind, type, 0, true});
  }
  return cases;
}

std::string caseName(const ::testing::TestParamInfo<ServerCase>& info) {
  std::string kind = toString(info.param.kind);
  kind.erase(std::remove(kind.begin(), kind.end(), '-'), kind.end());
  return kind + "_" + typeName(info.param.type) + (info.param.tlsMaxVersion ? "_TLS12" : "") +
         (info.param.ipv6 ? "_IPv6" : "");
}

bool isDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string patterned(size_t size) {
  std::string data(size, '\0');
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
  return data;
}

class RealServerSession : public ::testing::TestWithParam<ServerCase> {
 protected:
  void SetUp() override {
    SessionTestEnv::reset();
    setTlsMaxVersionForTests(GetParam().tlsMaxVersion);
    RealFtpServerOptions options;
    options.kind = GetParam().kind;
    options.security = securityFor(GetParam().type);
    options.ipv6 = GetParam().ipv6;
    mServer = std::make_unique<RealFtpServer>(options);
    mRecord = makeRecord(GetParam().ipv6 ? "[::1]" : "127.0.0.1", mServer->port(), mServer->user(), mServer->password(), GetParam().type);
    mSession = makeSession(mRecord.get());
    mLocalDir = mServer->rootDir() + "/../local-" + std::to_string(::getpid());
    ::mkdir(mLocalDir.c_str(), 0700);
  }
  void TearDown() override {
    mSession.reset();
    setTlsMaxVersionForTests(0);
    if (HasFailure()) std::cerr << "host log:\n" << SessionTestEnv::logText() << "server log:\n" << mServer->readLog();
  }

  std::string root(const std::string& relative) const { return mServer->rootDir() + "/" + relative; }

  std::unique_ptr<RealFtpServer> mServer;
  std::unique_ptr<CConnectionMetadata> mRecord;
  std::unique_ptr<FtpSession> mSession;
  std::string mLocalDir;
};

TEST_P(RealServerSession, RemoteCommandsChangeTheDisk) {
  ASSERT_EQ(mSession->connect(), 0);
  bool tls = GetParam().type != NONE;
  EXPECT_EQ(SessionTestEnv::certificateQuestions(), tls ? 1 : 0);

  EXPECT_TRUE(mSession->makeDirectory("d1"));
  EXPECT_TRUE(isDirectory(root("d1")));
  EXPECT_TRUE(mSession->makeDirectory("d1/d2"));
  EXPECT_TRUE(isDirectory(root("d1/d2")));
  EXPECT_TRUE(mSession->removeDirectory("d1/d2"));
  EXPECT_FALSE(exists(root("d1/d2")));

  mServer->putFile("f.txt", "hello");
  EXPECT_EQ(mSession->renameFile("f.txt", "d1/g.txt"), 0);
  EXPECT_FALSE(exists(root("f.txt")));
  EXPECT_EQ(readFile(root("d1/g.txt")), "hello");
  EXPECT_EQ(mSession->renameFile("missing.txt", "x.txt"), 2);  // RNFR refused

  EXPECT_TRUE(mSession->site("CHMOD 600", "d1/g.txt"));
  struct stat st;
  ASSERT_EQ(::stat(root("d1/g.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  mSession->setTransferType("I");
  EXPECT_EQ(mSession->fileExists("d1/g.txt"), FtpSession::Existence::kExists);
  EXPECT_EQ(mSession->fileExists("d1/none.txt"), FtpSession::Existence::kMissing);

  EXPECT_TRUE(mSession->deleteFile("d1/g.txt"));
  EXPECT_FALSE(exists(root("d1/g.txt")));
  EXPECT_FALSE(mSession->deleteFile("d1/g.txt"));
  EXPECT_FALSE(mSession->makeDirectory("no/such/parent/x"));
}

TEST_P(RealServerSession, ListsAndTransfersByteForByte) {
  ASSERT_EQ(mSession->connect(), 0);
  mSession->setTransferType("I");
  mServer->makeDir("sub");
  mServer->putFile("name with blanks.txt", "x");

  DirEntryList entries;
  ASSERT_EQ(mSession->getDirectoryList("", entries), 1);
  std::vector<std::string> names;
  for (const DirEntry& entry : entries) names.push_back(entry.mName);
  EXPECT_NE(std::find(names.begin(), names.end(), "sub"), names.end()) << ::testing::PrintToString(names);
  EXPECT_NE(std::find(names.begin(), names.end(), "name with blanks.txt"), names.end());
  // PASV cannot name an IPv6 address: over IPv6 every data connection is
  // asked for with EPSV.
  if (GetParam().ipv6) {
    EXPECT_TRUE(SessionTestEnv::logContains("EPSV")) << SessionTestEnv::logText();
    EXPECT_FALSE(SessionTestEnv::logContains("using PASV")) << SessionTestEnv::logText();
  }

  for (size_t size : {size_t(0), size_t(1), size_t(16384), size_t(16385), size_t(3 * 1024 * 1024 + 7)}) {
    SCOPED_TRACE("size " + std::to_string(size));
    std::string data = patterned(size);
    std::string remote = "down-" + std::to_string(size) + ".bin";
    mServer->putFile(remote, data);
    std::string local = mLocalDir + "/" + remote;
    host::RemoteInfo info{static_cast<uint32_t>(size), 0, {0, 0}, 0};
    ASSERT_EQ(mSession->GetFile(remote, local, 1, &info), 0);
    EXPECT_TRUE(readFile(local) == data);

    std::string uploaded = "up-" + std::to_string(size) + ".bin";
    ASSERT_EQ(mSession->PutFile("sub/" + uploaded, local, 0), 0);
    EXPECT_TRUE(readFile(root("sub/" + uploaded)) == data);
  }

  // A refused RETR is no success, and leaves an existing local file alone.
  std::string kept = mLocalDir + "/kept.txt";
  std::ofstream(kept) << "keep me";
  EXPECT_EQ(mSession->GetFile("no-such-file", kept, 1, nullptr), 2);
  EXPECT_EQ(readFile(kept), "keep me");
  // The session is still usable afterwards.
  EXPECT_TRUE(mSession->makeDirectory("after"));
}

// Every protected data connection must resume the control connection's TLS
// session: vsftpd takes each TLS 1.3 ticket once, proftpd only sessions it
// knows from the control connection. Thirty data connections in one session,
// listings, downloads and uploads in turn, must all be accepted.
TEST_P(RealServerSession, ThirtyDataConnectionsInOneSession) {
  ASSERT_EQ(mSession->connect(), 0);
  mSession->setTransferType("I");
  const std::string data = patterned(20000);
  mServer->putFile("src.bin", data);
  std::ofstream(mLocalDir + "/src.bin", std::ios::binary) << data;
  host::RemoteInfo info{static_cast<uint32_t>(data.size()), 0, {0, 0}, 0};
  for (int i = 0; i < 30; ++i) {
    SCOPED_TRACE("data connection " + std::to_string(i + 1));
    switch (i % 3) {
      case 0: {
        DirEntryList entries;
        ASSERT_EQ(mSession->getDirectoryList("", entries), 1);
        break;
      }
      case 1: {
        const std::string local = mLocalDir + "/down-" + std::to_string(i) + ".bin";
        ASSERT_EQ(mSession->GetFile("src.bin", local, 1, &info), 0);
        EXPECT_TRUE(readFile(local) == data);
        break;
      }
      default: {
        const std::string remote = "up-" + std::to_string(i) + ".bin";
        ASSERT_EQ(mSession->PutFile(remote, mLocalDir + "/src.bin", 0), 0);
        EXPECT_TRUE(readFile(root(remote)) == data);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(AllServers, RealServerSession, ::testing::ValuesIn(allCases()), caseName);

}  // namespace
}  // namespace kestrel::test
