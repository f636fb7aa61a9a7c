/*
 * Plays the host for a session under test: the session's log lines, progress reports and questions
 * arrive in callbacks that work on the globals below, and a test sets or reads the same globals
 * through SessionTestEnv. Both sides take gMutex, because the session may run on another thread
 * than the test. A test calls reset() first, then sets its answers, makes a record and a session,
 * and looks at the log and counters afterwards. Time limits are kept in ftp_limits, which reset()
 * leaves alone, so restoreTimeLimits() has to undo them.
 */
#include "tests/ftp/session_test_env.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "ace/Init_ACE.h"
#include "wire/ftp_limits.h"
#include "log/CTCLog.h"
#include "platform/host_abi.h"
#include "platform/process_reactor.h"
#include "listing/MonthTable.h"
#include "ui/TrustedCertificates.h"
#include "ui/confirm_server_certificate.h"

namespace kestrel::test {
namespace {

std::mutex gMutex;
std::vector<std::string> gLog;
bool gAcceptCertificate = true;
int gCertificateQuestions = 0;
std::string gPassword;
int gPasswordQuestions = 0;
bool gCancelPassword = false;
int gLastProgress = -1;
std::chrono::milliseconds gAnswerDelay{0};
std::unique_ptr<CTCCallbacks> gCallbacks;
std::function<bool(int)> gProgressHook;

void onLog(int, int type, char* text) {
  std::lock_guard<std::mutex> lock(gMutex);
  gLog.push_back(std::to_string(type) + ":" + text);
}

int reportProgress(int, char*, char*, int percent) {
  // The hook is copied under the lock but called without it, so that it may use SessionTestEnv
  // itself; gMutex is not recursive.
  std::function<bool(int)> hook;
  {
    std::lock_guard<std::mutex> lock(gMutex);
    hook = gProgressHook;
    // Stored before the hook runs, so lastProgress() called from the hook already gives this
    // percentage.
    gLastProgress = percent;
  }
  return hook && hook(percent) ? 1 : 0;
}

int onRequest(int, int type, char*, char*, char* answer, int maxLength) {
  // The wait runs without the lock, so the test can go on reading the log meanwhile. The answer is
  // picked after the wait, and a change made during the delay still counts.
  std::chrono::milliseconds delay;
  {
    std::lock_guard<std::mutex> lock(gMutex);
    delay = gAnswerDelay;
  }
  // The user reading the question: time passes, nothing else happens.
  if (delay.count() > 0) std::this_thread::sleep_for(delay);
  std::lock_guard<std::mutex> lock(gMutex);
  if (type == host::kRequestMsgYesNo) {
    ++gCertificateQuestions;
    return gAcceptCertificate ? 1 : 0;
  }
  if (type == host::kRequestPassword) {
    // Counted before the cancel check: a cancelled prompt is a question too.
    ++gPasswordQuestions;
    if (gCancelPassword) return 0;
    // strncpy writes no terminator when the password fills the limit, hence the next line. The
    // buffer must hold maxLength + 1 bytes: with maxLength 3, "secret" becomes "sec" and a zero at
    // index 3.
    std::strncpy(answer, gPassword.c_str(), static_cast<size_t>(maxLength));
    answer[maxLength] = '\0';
    return 1;
  }
  return 0;
}

}  // namespace

void SessionTestEnv::reset() {
  static std::once_flag once;
  std::call_once(once, [] {
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    ACE::init();
    initMonthTable();
    CTCLog::setHostCallback(&onLog, 7);
    gCallbacks = std::make_unique<CTCCallbacks>(7, &reportProgress, &onRequest);
  });
  // Locked only after the setup above, because onLog takes the same mutex and a line logged during
  // setup would block forever.
  std::lock_guard<std::mutex> lock(gMutex);
  gLog.clear();
  gAcceptCertificate = true;
  gCertificateQuestions = 0;
  gPassword.clear();
  gPasswordQuestions = 0;
  gCancelPassword = false;
  gLastProgress = -1;
  gAnswerDelay = std::chrono::milliseconds(0);
  gProgressHook = nullptr;
}

void SessionTestEnv::onProgress(std::function<bool(int)> hook) {
  std::lock_guard<std::mutex> lock(gMutex);
  gProgressHook = std::move(hook);
}

std::vector<std::string> SessionTestEnv::logLines() {
  std::lock_guard<std::mutex> lock(gMutex);
  return gLog;
}

bool SessionTestEnv::logContains(const std::string& part) {
  for (const std::string& line : logLines())
    if (line.find(part) != std::string::npos) return true;
  return false;
}

std::string SessionTestEnv::logText() {
  std::string text;
  for (const std::string& line : logLines()) text += line + "\n";
  return text;
}

void SessionTestEnv::answerCertificate(bool accept) {
  std::lock_guard<std::mutex> lock(gMutex);
  gAcceptCertificate = accept;
}

int SessionTestEnv::certificateQuestions() {
  std::lock_guard<std::mutex> lock(gMutex);
  return gCertificateQuestions;
}

void SessionTestEnv::answerPassword(const std::string& password) {
  std::lock_guard<std::mutex> lock(gMutex);
  gPassword = password;
}

void SessionTestEnv::cancelPasswordPrompts() {
  std::lock_guard<std::mutex> lock(gMutex);
  gCancelPassword = true;
}

int SessionTestEnv::passwordQuestions() {
  std::lock_guard<std::mutex> lock(gMutex);
  return gPasswordQuestions;
}

int SessionTestEnv::lastProgress() {
  std::lock_guard<std::mutex> lock(gMutex);
  return gLastProgress;
}

void SessionTestEnv::answerAfter(std::chrono::milliseconds delay) {
  std::lock_guard<std::mutex> lock(gMutex);
  gAnswerDelay = delay;
}

// Null until the first reset(); later resets keep the same object, so the pointer stays valid.
CTCCallbacks* SessionTestEnv::callbacks() { return gCallbacks.get(); }

std::unique_ptr<CConnectionMetadata> makeRecord(const std::string& host, uint16_t port, const std::string& user,
                                                const std::string& password, ConnectionType type) {
  auto record = std::make_unique<CConnectionMetadata>();
  record->setSession("test");
  record->setHost(host);
  record->setPort(port);
  record->setUsername(user);
  record->setPassword(password);
  record->setType(type);
  return record;
}

std::unique_ptr<FtpSession> makeSession(CConnectionMetadata* record) {
  return realSessionFactory(certificateQuestion(std::make_shared<TrustedCertificates>("")), process_reactor::reactor())(SessionTestEnv::callbacks(), record);
}

void useShortTimeLimits(int seconds) {
  ftp_limits::setForTests(ACE_Time_Value(seconds), ACE_Time_Value(seconds));
}

namespace {
// Splits into whole seconds and microseconds: 1500 ms gives 1 s and 500000 us.
ACE_Time_Value fromMs(long long ms) { return ACE_Time_Value(static_cast<time_t>(ms / 1000), static_cast<suseconds_t>((ms % 1000) * 1000)); }
}  // namespace

void useLoginTimeLimit(std::chrono::milliseconds limit) { ftp_limits::setLoginForTests(fromMs(limit.count())); }

void useTimeLimitsMs(int connectMs, int replyMs) { ftp_limits::setForTests(fromMs(connectMs), fromMs(replyMs)); }

void restoreTimeLimits() { ftp_limits::resetToDefaults(); }

}  // namespace kestrel::test
