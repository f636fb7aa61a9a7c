// A worker's operation whose own login the server refused for too many
// connections waits for the panel's session while the main thread holds
// it: it runs once that is free, ends as the user's cancel when the host's
// progress report says stop, and gives up after the login's limit.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "plugin/CMain.h"
#include "tests/plugin/FakeSession.h"
#include "tests/plugin/host_log_capture.h"
#include "wire/ftp_limits.h"

namespace {

// The host's progress callback: counts the reports and answers `stop`.
std::mutex gReportLock;
std::condition_variable gReported;
int gReports = 0;
std::atomic<bool> gStop{false};

int KESTREL_HOST_CALL countReport(int, char*, char*, int) {
  {
    std::lock_guard<std::mutex> lock(gReportLock);
    ++gReports;
  }
  gReported.notify_all();
  return gStop ? 1 : 0;
}

class OneLoginWait : public ::testing::Test {
 protected:
  void SetUp() override {
    hostLogLines().clear();
    gReports = 0;
    gStop = false;
    main = std::make_unique<CMain>(1, countReport, captureHostLog, nullptr, fakeSessionFactory(server), nullptr);
    auto* record = new CConnectionMetadata;
    record->setSession("A");
    record->setHost("127.0.0.1");
    record->setUsername("user");
    main->connections().addConnection(record);
  }
  void TearDown() override {
    ftp_limits::resetToDefaults();
    main->FsDisconnect("/");
  }

  // Holds the panel's session of A on this (the main) thread, then makes
  // every later login fail with `refusal`.
  SessionUse holdPanelSession(const ExchangeResult& refusal) {
    SessionUse held = main->checkConnection("/A/x", true);
    server.connectResult = -1;
    server.lastResult = refusal;
    return held;
  }

  // A download of /A/f.txt on a worker; `whileWaiting` runs on this thread
  // once the worker has reported progress while it waits.
  int downloadOnWorker(const std::function<void()>& whileWaiting) {
    int result = -1;
    std::thread worker([&] { result = main->FsGetFile("/A/f.txt", "/nonexistent/f.txt", 0, nullptr); });
    {
      std::unique_lock<std::mutex> lock(gReportLock);
      gReported.wait(lock, [] { return gReports > 0; });
    }
    whileWaiting();
    worker.join();
    return result;
  }

  FakeServer server;
  std::unique_ptr<CMain> main;
};

const ExchangeResult kTooMany = ExchangeResult::reply(421, "There are too many connections from your internet address.");

TEST_F(OneLoginWait, RunsOnThePanelsSessionOnceTheMainThreadLetsGo) {
  auto held = std::make_unique<SessionUse>(holdPanelSession(kTooMany));
  const int result = downloadOnWorker([&] { held.reset(); });
  EXPECT_EQ(result, host::kFileOk);
  EXPECT_TRUE(server.called("get f.txt /nonexistent/f.txt 0 @A"));
  EXPECT_EQ(server.sessionsCreatedFor, (std::vector<std::string>{"A", "A"})) << "the panel's, the refused one";
  int lines = 0;
  for (const HostLogLine& line : hostLogLines())
    lines += line.text.find("runs on the panel's session when it is free") != std::string::npos;
  EXPECT_EQ(lines, 1);
  EXPECT_TRUE(main->hasSession("A"));
}

TEST_F(OneLoginWait, StopInAProgressReportEndsTheWaitAsTheUsersCancel) {
  SessionUse held = holdPanelSession(kTooMany);
  gStop = true;
  EXPECT_EQ(downloadOnWorker([] {}), host::kFileUserAbort);
  EXPECT_EQ(server.countCalls("get"), 0u);
  EXPECT_TRUE(hostLogContains("Waiting for the session of A was cancelled"));
}

TEST_F(OneLoginWait, GivesUpAfterTheLoginsLimit) {
  ftp_limits::setLoginForTests(ACE_Time_Value(0, 200 * 1000));
  SessionUse held = holdPanelSession(kTooMany);
  EXPECT_EQ(downloadOnWorker([] {}), host::kFileReadError);
  EXPECT_EQ(server.countCalls("get"), 0u);
  EXPECT_TRUE(hostLogHas(host::kMsgImportantError,
                         "The session of A was not free within 0.2 s; the operation is given up"))
      << (hostLogLines().empty() ? "" : hostLogLines().back().text);
}

TEST_F(OneLoginWait, AnyOtherRefusalFailsAtOnce) {
  SessionUse held = holdPanelSession(ExchangeResult::reply(530, "Login incorrect."));
  int result = -1;
  std::thread([&] { result = main->FsGetFile("/A/f.txt", "/nonexistent/f.txt", 0, nullptr); }).join();
  EXPECT_EQ(result, host::kFileReadError);
  EXPECT_EQ(gReports, 0);
  EXPECT_FALSE(hostLogContains("takes no more logins"));
}

// proftpd answers PASS with 530 when it is full: the password was not the
// fault, so the user is not asked for another.
int gPasswordQuestions = 0;
int KESTREL_HOST_CALL countQuestion(int, int type, char*, char*, char*, int) {
  gPasswordQuestions += type == host::kRequestPassword;
  return 0;
}

class FullServerSession : public FakeSession {
 public:
  using FakeSession::FakeSession;
  bool passwordRefused() const override { return true; }
};

TEST(OneLoginPrompt, AFullServerIsNotTakenForARefusedPassword) {
  hostLogLines().clear();
  FakeServer server;
  server.connectResult = -1;
  const struct {
    ExchangeResult refusal;
    int questions;
  } cases[] = {
      {ExchangeResult::reply(530, "Sorry, the maximum number of clients (1) from your host are already connected."),
       0},
      {ExchangeResult::reply(530, "Login incorrect."), 1},
  };
  for (const auto& c : cases) {
    server.lastResult = c.refusal;
    gPasswordQuestions = 0;
    CMain main(1, nullptr, captureHostLog, countQuestion,
               [&server](CTCCallbacks*, CConnectionMetadata* record) -> std::unique_ptr<FtpSession> {
                 return std::make_unique<FullServerSession>(server, record);
               },
               nullptr);
    auto* record = new CConnectionMetadata;
    record->setSession("A");
    record->setHost("127.0.0.1");
    record->setUsername("user");
    main.connections().addConnection(record);
    host::FindData found{};
    EXPECT_EQ(main.FsFindFirst("/A", found), nullptr);
    EXPECT_EQ(gPasswordQuestions, c.questions) << c.refusal.toString();
  }
}

}  // namespace
