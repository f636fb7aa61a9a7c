// Listings and transfers through the session against vsftpd, proftpd and
// pure-ftpd on 127.0.0.1, for what the data channels must get right with a
// real server: the listing of links, odd names and a 5 GiB file, a cancel at
// the first progress report, a local file that cannot be written, a refused
// STOR. (Byte-for-byte round trips of many sizes are in tests/ftp.)
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ace/Init_ACE.h"
#include "connections/CConnectionMetadata.h"
#include "ftp/FtpSession.h"
#include "wire/ftp_limits.h"
#include "log/CTCLog.h"
#include "platform/host_abi.h"
#include "platform/process_reactor.h"
#include "base/CTCCallbacks.h"
#include "ui/TrustedCertificates.h"
#include "ui/confirm_server_certificate.h"
#include "base/DirEntry.h"
#include "tests/support/loopback_sockets.h"
#include "tests/support/real_ftp_server.h"
#include "listing/MonthTable.h"
#include "tests/support/file_contents.h"
#include "tests/support/temp_dir.h"

namespace kestrel::test {
namespace {

int gProgressCalls = 0;
bool gCancel = false;

int onProgress(int, char*, char*, int) {
  ++gProgressCalls;
  return gCancel ? 1 : 0;
}

std::string gLog;
void onLog(int, int, char* text) { gLog += std::string(text) + "\n"; }

// Accepts the test certificate; answers nothing else.
int onRequest(int, int type, char*, char*, char*, int) { return type == host::kRequestMsgYesNo ? 1 : 0; }

struct ServerCase {
  FtpServerKind kind;
  ConnectionType type;
};

std::string caseName(const ::testing::TestParamInfo<ServerCase>& info) {
  std::string name = std::string(toString(info.param.kind)) + (info.param.type == NONE ? "_NONE" : "_AUTH_TLS_SECURE");
  std::replace(name.begin(), name.end(), '-', '_');  // "pure-ftpd" is no valid test name
  return name;
}

class RealServerTransfer : public ::testing::TestWithParam<ServerCase> {
 protected:
  static void SetUpTestSuite() {
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    ACE::init();
    initMonthTable();
    static CTCCallbacks installed(9, &onProgress, &onRequest);
    CTCLog::setHostCallback(&onLog, 9);
  }

  void SetUp() override {
    gProgressCalls = 0;
    gCancel = false;
    gLog.clear();
    ftp_limits::setForTests(ACE_Time_Value(10), ACE_Time_Value(10));
    RealFtpServerOptions options;
    options.kind = GetParam().kind;
    options.security = GetParam().type == NONE ? FtpSecurity::Plain : FtpSecurity::ExplicitTlsSecureData;
    mServer = std::make_unique<RealFtpServer>(options);
    mRecord = std::make_unique<CConnectionMetadata>();
    mRecord->setSession("transfer-test");
    mRecord->setHost("127.0.0.1");
    mRecord->setPort(mServer->port());
    mRecord->setUsername(mServer->user());
    mRecord->setPassword(mServer->password());
    mRecord->setType(GetParam().type);
    mSession = realSessionFactory(certificateQuestion(std::make_shared<TrustedCertificates>("")), process_reactor::reactor())(&mCallbacks, mRecord.get());
    mTemp = std::make_unique<kestrel::test::TempDir>("kestrel-e2e");
    mLocal = mTemp->path();
    ASSERT_EQ(mSession->connect(), 0) << gLog << mServer->readLog();
    mSession->setTransferType("I");
  }

  void TearDown() override {
    mSession.reset();
    mServer.reset();
    ftp_limits::resetToDefaults();
    mTemp.reset();
  }

  std::string served(const std::string& relative) const { return mServer->rootDir() + "/" + relative; }

  // Until the server has closed the idle control connection (the client's
  // end waits in CLOSE_WAIT), at most 60 s.
  bool waitUntilTheServerDropsTheSession() const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!kestrel::test::closedByServer(mServer->port())) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

  CTCCallbacks mCallbacks;  // the values installed above
  std::unique_ptr<RealFtpServer> mServer;
  std::unique_ptr<CConnectionMetadata> mRecord;
  std::unique_ptr<FtpSession> mSession;
  std::unique_ptr<kestrel::test::TempDir> mTemp;
  std::string mLocal;
};

TEST_P(RealServerTransfer, ListingShowsLinksOddNamesAndTheFullSizeOfA5GiBFile) {
  mServer->putFile("small.txt", "1234");
  mServer->makeDir("sub");
  mServer->putFile("name with blanks.txt", "x");
  // Apart only by the leading blank: each must keep its own name.
  mServer->putFile(" lead.txt", "abc");
  mServer->putFile("lead.txt", "12345678");
  const std::string nonAscii = "\xC3\x9C" "ber-\xE6\x97\xA5\xE6\x9C\xAC.txt";
  mServer->putFile(nonAscii, "y");
  const std::string big = mServer->putFile("big5g.bin", "");
  ASSERT_EQ(truncate(big.c_str(), 5368709120LL), 0);
  ASSERT_EQ(symlink("small.txt", served("link-to-small").c_str()), 0);
  ASSERT_EQ(symlink("sub", served("link-to-sub").c_str()), 0);
  // Leave ownership to the server's user, as the fixture's own files are.
  struct stat owner;
  ASSERT_EQ(stat(served("small.txt").c_str(), &owner), 0);
  lchown(served("link-to-small").c_str(), owner.st_uid, owner.st_gid);
  lchown(served("link-to-sub").c_str(), owner.st_uid, owner.st_gid);

  DirEntryList entries;
  ASSERT_EQ(mSession->getDirectoryList("", entries), 1);
  auto find = [&](const std::string& name) -> const DirEntry* {
    for (const DirEntry& entry : entries)
      if (entry.mName == name) return &entry;
    return nullptr;
  };
  std::string names;
  for (const DirEntry& entry : entries) names += "'" + entry.mName + "' ";
  SCOPED_TRACE(names);

  for (const DirEntry& entry : entries) {
    EXPECT_NE(entry.mName, ".");
    EXPECT_NE(entry.mName, "..");
    EXPECT_NE(entry.mTime, host::kNoTime) << entry.mName;
  }
  const DirEntry* bigEntry = find("big5g.bin");
  ASSERT_NE(bigEntry, nullptr);
  EXPECT_EQ(bigEntry->mSize, 5368709120ULL);
  const DirEntry* small = find("small.txt");
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(small->mSize, 4u);
  EXPECT_EQ(small->mAttributes, host::kAttrNormal);
  const DirEntry* sub = find("sub");
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(sub->mAttributes, host::kAttrDirectory);
  EXPECT_NE(find("name with blanks.txt"), nullptr);
  EXPECT_NE(find(nonAscii), nullptr);
  const DirEntry* link = find("link-to-small");
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->mMode & 0170000u, 0120000u);
  // vsftpd lists with LIST, which names the target; proftpd and pure-ftpd
  // list with MLSD, whose facts here say only that it is a link.
  const bool namesTargets = GetParam().kind == FtpServerKind::Vsftpd;
  if (namesTargets) {
    EXPECT_EQ(link->mLinkTarget, "small.txt");
  }
  const DirEntry* linkToSub = find("link-to-sub");
  ASSERT_NE(linkToSub, nullptr);
  // A listing does not say what a link points to.
  EXPECT_EQ(linkToSub->mAttributes, host::kAttrNormal);
  if (namesTargets) {
    EXPECT_EQ(linkToSub->mLinkTarget, "sub");
  }
  const DirEntry* lead = find(" lead.txt");
  ASSERT_NE(lead, nullptr);
  EXPECT_EQ(lead->mSize, 3u);
  const DirEntry* noLead = find("lead.txt");
  ASSERT_NE(noLead, nullptr);
  EXPECT_EQ(noLead->mSize, 8u);
}

// A cancelled or failed transfer ends promptly (no time limit runs out), and
// the operation after it gets its own reply: a MKD answered with a leftover
// 225 or 226 would count as refused, and the directory would be missing.
TEST_P(RealServerTransfer, AbortedTransfersEndPromptlyAndLeaveRepliesInStep) {
  const std::string data = patterned(8 * 1024 * 1024);
  mServer->putFile("big.bin", data);
  const std::string local = mLocal + "/big.bin";
  std::ofstream(local, std::ios::binary) << data;
  host::RemoteInfo info{static_cast<uint32_t>(data.size()), 0, {0, 0}, 0};
  // The cancelled download overwrites a file that must survive it.
  std::ofstream(mLocal + "/down.bin", std::ios::binary) << "the old content";

  struct Fault {
    const char* name;
    int expected;
    ExchangeResult::Why why;
    std::function<int()> run;
  };
  using Why = ExchangeResult::Why;
  const Fault faults[] = {
      {"cancelled download", host::kFileUserAbort, Why::kCancelled,
       [&] { return mSession->GetFile("big.bin", mLocal + "/down.bin", 1, &info); }},
      {"cancelled upload", host::kFileUserAbort, Why::kCancelled,
       [&] { return mSession->PutFile("up.bin", local, 0); }},
      {"unwritable local path", host::kFileWriteError, Why::kLocalFile,
       [&] { return mSession->GetFile("big.bin", mLocal + "/no-such-dir/big.bin", 1, &info); }},
  };
  auto last = [&] { return mSession->lastResult(); };
  int round = 0;
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.name);
    gProgressCalls = 0;
    gCancel = fault.expected == host::kFileUserAbort;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(fault.run(), fault.expected) << gLog;
    EXPECT_EQ(last().why(), fault.why) << last().toString();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << gLog;
    if (gCancel) {
      EXPECT_EQ(gProgressCalls, 1);
    }
    gCancel = false;

    const std::string dir = "after-" + std::to_string(++round);
    EXPECT_TRUE(mSession->makeDirectory(dir)) << gLog;
    struct stat made;
    EXPECT_EQ(stat(served(dir).c_str(), &made), 0) << dir;
    EXPECT_FALSE(mSession->removeDirectory("never-there"));
    EXPECT_EQ(last().why(), Why::kReply) << last().toString();
  }
  EXPECT_EQ(gLog.find("late reply"), std::string::npos) << gLog;
  EXPECT_EQ(readFile(mLocal + "/down.bin"), "the old content");
  // The cancelled upload of a new file was aborted on the server, and what
  // it left there removed.
  EXPECT_NE(gLog.find("ABOR"), std::string::npos) << gLog;
  EXPECT_NE(gLog.find("the cancelled upload's up.bin was removed from the server"), std::string::npos) << gLog;
  struct stat left;
  EXPECT_NE(stat(served("up.bin").c_str(), &left), 0);
  // Nothing was left beside the local files.
  std::vector<std::string> entries;
  if (DIR* folder = ::opendir(mLocal.c_str())) {
    while (const dirent* entry = ::readdir(folder))
      if (entry->d_name[0] != '.') entries.push_back(entry->d_name);
    ::closedir(folder);
  }
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{"big.bin", "down.bin"}));

  // And a whole transfer still works in the same session.
  const std::string again = mLocal + "/again.bin";
  EXPECT_EQ(mSession->GetFile("big.bin", again, 1, &info), host::kFileOk) << gLog;
  EXPECT_TRUE(readFile(again) == data);
}

// An upload over an existing file goes to a new file beside it, which the
// server renames over the old one (RNTO onto a name that exists) and gives
// the old file's mode; a cancelled one leaves the old content and nothing
// beside it.
TEST_P(RealServerTransfer, AnOverwriteReplacesTheOldFileWholeOrNotAtAll) {
  mServer->putFile("over.bin", "the old content");
  ASSERT_EQ(::chmod(served("over.bin").c_str(), 0640), 0);
  const std::string local = mLocal + "/over.bin";
  const std::string data = patterned(3 * 1024 * 1024);
  std::ofstream(local, std::ios::binary) << data;
  auto servedNames = [&] {
    std::vector<std::string> names;
    if (DIR* folder = ::opendir(mServer->rootDir().c_str())) {
      while (const dirent* entry = ::readdir(folder))
        if (entry->d_name[0] != '.') names.push_back(entry->d_name);
      ::closedir(folder);
    }
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::string> before = servedNames();

  gCancel = true;
  EXPECT_EQ(mSession->PutFile("over.bin", local, host::kCopyOverwrite), host::kFileUserAbort) << gLog;
  gCancel = false;
  EXPECT_EQ(readFile(served("over.bin")), "the old content");
  EXPECT_EQ(servedNames(), before) << gLog;

  EXPECT_EQ(mSession->PutFile("over.bin", local, host::kCopyOverwrite), host::kFileOk) << gLog;
  EXPECT_TRUE(readFile(served("over.bin")) == data);
  EXPECT_NE(gLog.find("RENAME /over.bin.kestrel-"), std::string::npos) << gLog;
  struct stat info;
  ASSERT_EQ(::stat(served("over.bin").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u) << gLog;
  EXPECT_EQ(servedNames(), before) << gLog;

  // A link is no plain file: the upload goes through it as before (where
  // the server writes through links at all; pure-ftpd refuses), and it
  // stays a link.
  mServer->putFile("linked.bin", "the link's target");
  ASSERT_EQ(::symlink("linked.bin", served("link.bin").c_str()), 0);
  const int throughLink = mSession->PutFile("link.bin", local, host::kCopyOverwrite);
  ASSERT_EQ(::lstat(served("link.bin").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode)) << gLog;
  EXPECT_NE(gLog.find("link.bin is no plain file on the server"), std::string::npos) << gLog;
  if (throughLink == host::kFileOk) {
    EXPECT_TRUE(readFile(served("linked.bin")) == data);
  } else {
    EXPECT_EQ(readFile(served("linked.bin")), "the link's target");
  }
}

TEST_P(RealServerTransfer, LocalAndRemoteRefusalsAreErrorsNotSuccess) {
  mServer->putFile("file.txt", "content");
  EXPECT_EQ(mSession->GetFile("file.txt", mLocal + "/no-such-dir/file.txt", 1, nullptr), host::kFileWriteError);

  const std::string local = mLocal + "/local.txt";
  std::ofstream(local) << "upload me";
  EXPECT_EQ(mSession->PutFile("no/such/dir/file.txt", local, 0), host::kFileWriteError);
  EXPECT_EQ(mSession->PutFile("up.txt", mLocal + "/missing.txt", 0), host::kFileReadError);

  // Still usable, and a plain round trip works after the refusals.
  EXPECT_EQ(mSession->PutFile("up.txt", local, 0), host::kFileOk) << gLog;
  EXPECT_EQ(readFile(served("up.txt")), "upload me");
}

// The server drops an idle session (in the clear with a 421; over TLS
// vsftpd and proftpd just end the stream): the next operations reconnect,
// restore the directory and get their own replies.
TEST_P(RealServerTransfer, OperationsAfterTheServersIdleTimeOutReconnect) {
  if (GetParam().kind == FtpServerKind::PureFtpd) GTEST_SKIP() << "pure-ftpd counts its idle limit in minutes";
  RealFtpServerOptions options = mServer->options();
  options.idleTimeoutSeconds = 2;
  mSession.reset();
  mServer = std::make_unique<RealFtpServer>(options);
  mRecord->setPort(mServer->port());
  mSession = realSessionFactory(certificateQuestion(std::make_shared<TrustedCertificates>("")), process_reactor::reactor())(&mCallbacks, mRecord.get());
  ASSERT_EQ(mSession->connect(), 0) << gLog;
  mServer->makeDir("dir");
  mServer->putFile("dir/file.txt", "idle content");
  DirEntryList entries;
  ASSERT_EQ(mSession->getDirectoryList("dir", entries), 1) << gLog;

  ASSERT_TRUE(waitUntilTheServerDropsTheSession());
  gLog.clear();
  EXPECT_TRUE(mSession->makeDirectory("dir/made-after-idle")) << gLog;
  struct stat made;
  EXPECT_EQ(stat(served("dir/made-after-idle").c_str(), &made), 0);
  EXPECT_NE(gLog.find("changing directory back to: /dir"), std::string::npos) << gLog;

  ASSERT_TRUE(waitUntilTheServerDropsTheSession());
  const std::string local = mLocal + "/file.txt";
  EXPECT_EQ(mSession->GetFile("dir/file.txt", local, 1, nullptr), host::kFileOk) << gLog;
  EXPECT_EQ(readFile(local), "idle content");
}

// 2020-01-02 03:04:05 UTC, a time no test run has.
constexpr time_t kKeptTime = 1577934245;
constexpr size_t kHalfResumed = 50u << 20;

time_t modifiedAt(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 ? info.st_mtime : 0;
}

// A download that stopped half-way is offered for resuming and continued
// from the local size to the last byte; it gets the server's time (MDTM:
// the record here has none).
TEST_P(RealServerTransfer, AHalfDownloadedFileIsResumedByteForByteAndGetsTheServersTime) {
  const std::string whole = patterned(kHalfResumed);
  const std::string served = mServer->putFile("big.bin", whole);
  utimbuf times{kKeptTime, kKeptTime};
  ASSERT_EQ(::utime(served.c_str(), &times), 0);
  const std::string local = mLocal + "/big.bin";
  std::ofstream(local, std::ios::binary) << whole.substr(0, whole.size() / 2);
  host::RemoteInfo info{};
  info.SizeLow = static_cast<uint32_t>(whole.size());

  EXPECT_EQ(mSession->GetFile("big.bin", local, 0, &info), host::kFileExistsResumeAllowed);
  EXPECT_EQ(mSession->GetFile("big.bin", local, host::kCopyResume, &info), host::kFileOk) << gLog;
  EXPECT_TRUE(readFile(local) == whole) << "the resumed download is not byte for byte";
  EXPECT_NE(gLog.find("REST " + std::to_string(whole.size() / 2)), std::string::npos) << gLog;
  EXPECT_EQ(modifiedAt(local), kKeptTime) << gLog;
}

// An upload that stopped half-way continues the server's file; the server
// gets the local file's time where it offers MFMT (proftpd, pure-ftpd) and
// is sent nothing for it where it does not (vsftpd).
TEST_P(RealServerTransfer, AHalfUploadedFileIsResumedByteForByteAndKeepsItsTimeWithMfmt) {
  const std::string whole = patterned(kHalfResumed);
  const std::string served = mServer->putFile("up.bin", whole.substr(0, whole.size() / 3));
  const std::string local = mLocal + "/up.bin";
  std::ofstream(local, std::ios::binary) << whole;
  utimbuf times{kKeptTime, kKeptTime};
  ASSERT_EQ(::utime(local.c_str(), &times), 0);

  EXPECT_TRUE(mSession->uploadResumable("up.bin", local)) << gLog;
  EXPECT_EQ(mSession->PutFile("up.bin", local, host::kCopyResume), host::kFileOk) << gLog;
  EXPECT_TRUE(readFile(served) == whole) << "the resumed upload is not byte for byte";
  EXPECT_NE(gLog.find("REST " + std::to_string(whole.size() / 3)), std::string::npos) << gLog;
  EXPECT_FALSE(mSession->uploadResumable("up.bin", local));
  const bool offersMfmt = GetParam().kind != FtpServerKind::Vsftpd;
  EXPECT_EQ(gLog.find("MFMT ") != std::string::npos, offersMfmt) << gLog;
  if (offersMfmt)
    EXPECT_EQ(modifiedAt(served), kKeptTime) << gLog;
  else
    EXPECT_NE(modifiedAt(served), kKeptTime);
}

std::vector<ServerCase> allCases() {
  std::vector<ServerCase> cases;
  for (FtpServerKind kind : {FtpServerKind::Vsftpd, FtpServerKind::Proftpd, FtpServerKind::PureFtpd}) {
    cases.push_back({kind, NONE});
    if (RealFtpServer::supports(kind, FtpSecurity::ExplicitTlsSecureData)) cases.push_back({kind, AUTH_TLS_SECURE});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(AllServers, RealServerTransfer, ::testing::ValuesIn(allCases()), caseName);

}  // namespace
}  // namespace kestrel::test
