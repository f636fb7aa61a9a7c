// Real servers that die or freeze at the worst moment, through the exports:
// the session process of vsftpd, proftpd or pure-ftpd is killed or stopped
// (SIGKILL, SIGSTOP) in the middle of a download, an upload or a listing, or
// the whole server is frozen before a connect. The listener lives on, so the
// next operation must reconnect to it and work.
#include <algorithm>
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/robustness/test_host.h"
#include "tests/robustness/test_profile.h"
#include "tests/support/loopback_sockets.h"
#include "tests/support/real_ftp_server.h"

namespace kestrel::robust {
namespace {

using test::FtpSecurity;
using test::FtpServerKind;
using test::RealFtpServer;

constexpr int kConnectLimitMs = 3000;
constexpr int kReplyLimitMs = 2000;
constexpr double kSlackSeconds = 2.5;
constexpr size_t kBigFile = 48u << 20;

pid_t parentOf(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  // The name in parentheses may hold blanks; the fields after it do not.
  const size_t close = line.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(line.substr(close + 2));
  char state;
  pid_t parent = -1;
  rest >> state >> parent;
  return parent;
}

// Every process below the server's listener: its session processes.
std::vector<pid_t> sessionProcesses(pid_t listener) {
  std::vector<pid_t> all;
  if (DIR* proc = ::opendir("/proc")) {
    while (dirent* entry = ::readdir(proc)) {
      const pid_t pid = std::atoi(entry->d_name);
      if (pid > 0) all.push_back(pid);
    }
    ::closedir(proc);
  }
  std::vector<pid_t> below;
  for (pid_t pid : all) {
    for (pid_t up = parentOf(pid); up > 1; up = parentOf(up))
      if (up == listener) {
        below.push_back(pid);
        break;
      }
  }
  return below;
}

int signalSessions(pid_t listener, int signal) {
  int n = 0;
  for (pid_t pid : sessionProcesses(listener)) n += ::kill(pid, signal) == 0;
  return n;
}

struct ServerCase {
  FtpServerKind kind;
  ConnectionType type;
};

std::string caseName(const ::testing::TestParamInfo<ServerCase>& info) {
  std::string name = test::toString(info.param.kind);
  name += info.param.type == NONE ? "_plain" : "_tls";
  for (char& c : name)
    if (c == '-') c = '_';
  return name;
}

class RealServerFaults : public ::testing::TestWithParam<ServerCase> {
 protected:
  void SetUp() override {
    test::RealFtpServerOptions options;
    options.kind = GetParam().kind;
    options.security = GetParam().type == NONE ? FtpSecurity::Plain : FtpSecurity::ExplicitTlsSecureData;
    mServer = std::make_unique<RealFtpServer>(options);
    mServer->putFile("dir/big.bin", patterned(kBigFile));
    mServer->putFile("dir/small.txt", "small");
    mProfile = std::make_unique<TestProfile>(std::vector<ProfileConnection>{
        {"A", mServer->port(), GetParam().type, mServer->user(), mServer->password()}});
    writeFile(mProfile->local("up.bin"), patterned(kBigFile));
    mHost = std::make_unique<TestHost>(KESTREL_ROBUST_PLUGIN);
    ASSERT_TRUE(mHost->loaded()) << mHost->error();
    mHost->start();
    ASSERT_TRUE(mHost->setTimeLimits(kConnectLimitMs, kReplyLimitMs));
    // A first listing: the session exists and its server process runs.
    ASSERT_TRUE(listOk()) << mHost->dump();
  }
  void TearDown() override {
    if (HasFailure() || std::getenv("KESTREL_TEST_DUMP")) std::cerr << "host log:\n" << mHost->dump();
    mHost.reset();
    if (mServer) {
      mServer->resume();
      mServer->kill();
    }
  }

  bool listOk() {
    TestHost::Listing listing = mHost->list("/A/dir");
    // A broken upload may leave its part behind as up.bin.
    std::vector<std::string> names;
    for (const std::string& name : listing.names)
      if (name != "up.bin") names.push_back(name);
    // Machine listings come in the server's directory order, not sorted.
    std::sort(names.begin(), names.end());
    return listing.ok && names == std::vector<std::string>{"big.bin", "small.txt"};
  }
  // After a fault: the call took no longer than its limits allow, and the
  // next listing reconnects and works.
  void expectRecovered(double took, double limitSeconds) {
    EXPECT_LT(took, limitSeconds + kSlackSeconds);
    EXPECT_TRUE(mHost->logged("", host::kMsgImportantError)) << "no important error line";
    EXPECT_TRUE(listOk()) << "the next listing failed";
  }

  // A transfer whose server session gets `signal` at the transfer's first
  // progress report: its result, how long it took, and how many session
  // processes the signal reached (0: it never came to the server).
  struct SignalledTransfer {
    int result;
    double took;
    int signalled;
  };
  SignalledTransfer signalAtProgress(int percent, int signal, const std::function<int()>& transfer) {
    std::atomic<int> signalled{0};
    mHost->onProgress([&, percent](int reported) {
      if (signalled == 0 && reported >= percent) signalled = signalSessions(mServer->pid(), signal);
      return false;
    });
    const double start = nowSeconds();
    const int result = transfer();
    const double took = nowSeconds() - start;
    mHost->onProgress(nullptr);
    return {result, took, signalled};
  }
  SignalledTransfer signalAtFirstProgress(int signal, const std::function<int()>& transfer) {
    return signalAtProgress(0, signal, transfer);
  }
  int download() {
    host::RemoteInfo info{};
    info.SizeLow = static_cast<uint32_t>(kBigFile);
    return mHost->get("/A/dir/big.bin", mProfile->local("big.bin"), 1, &info);
  }
  int upload() { return mHost->put(mProfile->local("up.bin"), "/A/dir/up.bin", 1); }

  std::unique_ptr<RealFtpServer> mServer;
  std::unique_ptr<TestProfile> mProfile;
  std::unique_ptr<TestHost> mHost;
};

// The session dies at 30 %: the transfer reconnects by itself, continues
// from what is safe and ends whole.
TEST_P(RealServerFaults, ADownloadWhoseSessionIsKilledAt30PercentEndsWhole) {
  const SignalledTransfer t = signalAtProgress(30, SIGKILL, [&] { return download(); });
  ASSERT_GT(t.signalled, 0);
  EXPECT_EQ(t.result, host::kFileOk) << mHost->dump();
  EXPECT_TRUE(readFile(mProfile->local("big.bin")) == patterned(kBigFile)) << "the download is not byte for byte";
  EXPECT_TRUE(mHost->logged("continuing (attempt 1 of 3)")) << mHost->dump();
  std::printf("  download killed at 30 %%: result %d in %.2f s\n", t.result, t.took);
  EXPECT_TRUE(listOk()) << "the next listing failed";
}

TEST_P(RealServerFaults, AnUploadWhoseSessionIsKilledAt30PercentEndsWhole) {
  const SignalledTransfer t = signalAtProgress(30, SIGKILL, [&] { return upload(); });
  ASSERT_GT(t.signalled, 0);
  EXPECT_EQ(t.result, host::kFileOk) << mHost->dump();
  EXPECT_TRUE(readFile(mServer->rootDir() + "/dir/up.bin") == patterned(kBigFile)) << "the upload is not byte for byte";
  EXPECT_TRUE(mHost->logged("continuing (attempt 1 of 3)")) << mHost->dump();
  std::printf("  upload killed at 30 %%: result %d in %.2f s\n", t.result, t.took);
  EXPECT_TRUE(listOk()) << "the next listing failed";
}

// Without continuing, a killed transfer fails in time and the session recovers.
TEST_P(RealServerFaults, WithoutRetriesAKilledDownloadFailsAndTheSessionRecovers) {
  ASSERT_TRUE(mHost->setTransferRetries(0));
  const SignalledTransfer t = signalAtFirstProgress(SIGKILL, [&] { return download(); });
  ASSERT_GT(t.signalled, 0);
  EXPECT_EQ(t.result, host::kFileReadError);
  expectRecovered(t.took, kReplyLimitMs / 1000.0);
}

TEST_P(RealServerFaults, WithoutRetriesAKilledUploadFailsAndTheSessionRecovers) {
  ASSERT_TRUE(mHost->setTransferRetries(0));
  const SignalledTransfer t = signalAtFirstProgress(SIGKILL, [&] { return upload(); });
  ASSERT_GT(t.signalled, 0);
  EXPECT_EQ(t.result, host::kFileWriteError);
  expectRecovered(t.took, kReplyLimitMs / 1000.0);
}

TEST_P(RealServerFaults, SessionKilledWhileAListingWaitsForTheServer) {
  ASSERT_GT(signalSessions(mServer->pid(), SIGSTOP), 0);
  std::thread killer([&] {
    // Once the listing's command waits in the stopped session.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!test::unreadBytesAt(mServer->port()) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    signalSessions(mServer->pid(), SIGKILL);
  });
  const double start = nowSeconds();
  const bool ok = mHost->list("/A").ok;
  const double took = nowSeconds() - start;
  killer.join();
  EXPECT_FALSE(ok);
  std::printf("  listing killed: in %.2f s\n", took);
  // The close ends it, not the time limit.
  EXPECT_LT(took, kReplyLimitMs / 1000.0);
  expectRecovered(took, kReplyLimitMs / 1000.0);
}

TEST_P(RealServerFaults, SessionStoppedAtTheFirstProgressOfADownload) {
  ASSERT_TRUE(mHost->setTransferRetries(0));
  const SignalledTransfer t = signalAtFirstProgress(SIGSTOP, [&] { return download(); });
  ASSERT_GT(t.signalled, 0);
  signalSessions(mServer->pid(), SIGCONT);
  EXPECT_EQ(t.result, host::kFileReadError);
  EXPECT_TRUE(mHost->logged("timed out") || mHost->logged("moved no data")) << mHost->dump();
  std::printf("  download stopped: result %d in %.2f s\n", t.result, t.took);
  // The data connection's limit, then the control reply's.
  expectRecovered(t.took, 2 * kReplyLimitMs / 1000.0);
}

TEST_P(RealServerFaults, SessionStoppedAtTheFirstProgressOfAnUpload) {
  ASSERT_TRUE(mHost->setTransferRetries(0));
  const SignalledTransfer t = signalAtFirstProgress(SIGSTOP, [&] { return upload(); });
  ASSERT_GT(t.signalled, 0);
  signalSessions(mServer->pid(), SIGCONT);
  EXPECT_EQ(t.result, host::kFileWriteError);
  std::printf("  upload stopped: result %d in %.2f s\n", t.result, t.took);
  expectRecovered(t.took, 2 * kReplyLimitMs / 1000.0);
}

// A session that stops sending reaches the data stall limit; a new session
// continues the file.
TEST_P(RealServerFaults, ADownloadWhoseSessionStopsAt30PercentContinuesWhole) {
  const SignalledTransfer t = signalAtProgress(30, SIGSTOP, [&] { return download(); });
  ASSERT_GT(t.signalled, 0);
  signalSessions(mServer->pid(), SIGCONT);
  EXPECT_EQ(t.result, host::kFileOk) << mHost->dump();
  EXPECT_TRUE(readFile(mProfile->local("big.bin")) == patterned(kBigFile)) << "the download is not byte for byte";
  EXPECT_TRUE(mHost->logged("continuing (attempt 1 of 3)")) << mHost->dump();
}

TEST_P(RealServerFaults, AFrozenServerFailsTheConnectInTimeAndThawedItWorks) {
  mHost->disconnect("/A");
  mServer->pause();
  const double start = nowSeconds();
  const bool ok = mHost->list("/A/dir").ok;
  const double took = nowSeconds() - start;
  mServer->resume();
  EXPECT_FALSE(ok);
  EXPECT_TRUE(mHost->logged("timed out", host::kMsgImportantError)) << mHost->dump();
  std::printf("  frozen server: in %.2f s\n", took);
  expectRecovered(took, (kConnectLimitMs + kReplyLimitMs) / 1000.0);
}

TEST_P(RealServerFaults, ARefusedDownloadKeepsTheLocalFile) {
  writeFile(mProfile->local("keep.txt"), "precious");
  EXPECT_EQ(mHost->get("/A/dir/missing.txt", mProfile->local("keep.txt"), 1), host::kFileNotFound);
  EXPECT_EQ(readFile(mProfile->local("keep.txt")), "precious");
  EXPECT_TRUE(mHost->logged("download of missing.txt failed", host::kMsgImportantError)) << mHost->dump();
  EXPECT_TRUE(listOk());
}

// The user's Disconnect ends a worker's download at 30 %: its bytes stay
// beside the target with their record, and the next download of the target
// continues them to the server's file.
TEST_P(RealServerFaults, ADownloadEndedByDisconnectIsContinuedByTheNext) {
  std::mutex lock;
  std::condition_variable changed;
  bool reached = false;
  bool disconnected = false;
  mHost->onProgress([&](int reported) {
    std::unique_lock<std::mutex> held(lock);
    if (reported < 30 || reached) return false;
    reached = true;
    changed.notify_all();
    changed.wait(held, [&] { return disconnected; });
    return false;
  });
  int ended = -1;
  std::thread worker([&] { ended = download(); });
  {
    std::unique_lock<std::mutex> held(lock);
    const bool inTime = changed.wait_for(held, std::chrono::seconds(60), [&] { return reached; });
    EXPECT_TRUE(inTime) << "the worker's download never reached 30 %";
    EXPECT_TRUE(mHost->disconnect("/"));
    disconnected = true;
    changed.notify_all();
  }
  worker.join();
  mHost->onProgress(nullptr);
  const std::string part = mProfile->local("big.bin.kestrel.part");
  ASSERT_EQ(ended, host::kFileReadError) << mHost->dump();
  EXPECT_TRUE(mHost->logged("ended by Disconnect")) << mHost->dump();
  EXPECT_TRUE(mHost->logged(" bytes in " + part + " to continue later", host::kMsgImportantError)) << mHost->dump();
  const std::string kept = readFile(part);
  ASSERT_GT(kept.size(), 0u);
  ASSERT_LT(kept.size(), kBigFile);

  EXPECT_EQ(download(), host::kFileOk) << mHost->dump();
  EXPECT_TRUE(mHost->logged("continuing " + std::to_string(kept.size()) + " bytes kept in " + part))
      << mHost->dump();
  EXPECT_TRUE(readFile(mProfile->local("big.bin")) == patterned(kBigFile)) << "the download is not byte for byte";
  EXPECT_NE(::access(part.c_str(), F_OK), 0);
  EXPECT_NE(::access((part + ".info").c_str(), F_OK), 0);
}

INSTANTIATE_TEST_SUITE_P(Servers, RealServerFaults,
                         ::testing::Values(ServerCase{FtpServerKind::Vsftpd, NONE},
                                           ServerCase{FtpServerKind::Proftpd, NONE},
                                           ServerCase{FtpServerKind::PureFtpd, NONE},
                                           ServerCase{FtpServerKind::Vsftpd, AUTH_TLS_SECURE},
                                           ServerCase{FtpServerKind::Proftpd, AUTH_TLS_SECURE}),
                         caseName);

}  // namespace
}  // namespace kestrel::robust
