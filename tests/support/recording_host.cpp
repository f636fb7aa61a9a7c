/*
 * Plays the host for a plugin under test: it stores what arrives through the callbacks and answers
 * questions from values the test set beforehand. The callbacks are plain functions without a
 * context pointer, so they look up the recorder in the process-wide gCurrent and pass the call on
 * to addLine(), answer() or addProgress(). One mutex guards the records and the prepared answers,
 * and the getters return copies, so a test can read while callbacks still come in. Call
 * makeCurrent() before the plugin may report, and keep the recorder alive while a callback can be
 * using it.
 */
#include "tests/support/recording_host.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace kestrel::test {
namespace {

// Atomic so that callbacks on other threads see a change of recorder; it does not keep the
// recorder alive.
std::atomic<HostRecorder*> gCurrent{nullptr};

void KESTREL_HOST_CALL logCallbackEntry(int, int type, char* text) {
  if (HostRecorder* recorder = gCurrent.load()) recorder->addLine(type, text);
}

// Zero tells the plugin to go on, which is also the answer when no recorder is current.
int KESTREL_HOST_CALL progressCallbackEntry(int, char* source, char* target, int percent) {
  HostRecorder* recorder = gCurrent.load();
  return recorder ? recorder->addProgress(source, target, percent) : 0;
}

int KESTREL_HOST_CALL requestCallbackEntry(int, int type, char* title, char* text, char* answer, int maxLength) {
  HostRecorder* recorder = gCurrent.load();
  return recorder ? recorder->answer(type, title, text, answer, maxLength) : 0;
}

}  // namespace

double monotonicSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

HostRecorder::HostRecorder(bool keepProgressEntries) : mKeepProgressEntries(keepProgressEntries) {}

HostRecorder::~HostRecorder() {
  HostRecorder* self = this;
  // Clears the pointer only if it still names this recorder: when A was current and then B,
  // destroying A leaves B in place. The local copy is needed because a failed exchange overwrites
  // its first argument.
  gCurrent.compare_exchange_strong(self, nullptr);
}

void HostRecorder::makeCurrent() { gCurrent.store(this); }
host::ProgressCallback HostRecorder::progressCallback() { return progressCallbackEntry; }
host::LogCallback HostRecorder::logCallback() { return logCallbackEntry; }
host::RequestCallback HostRecorder::requestCallback() { return requestCallbackEntry; }

// Drops the records and also the address set by setAddress(), but keeps the yes/no answer, the
// passwords and the progress hook.
void HostRecorder::clear() {
  std::lock_guard<std::mutex> lock(mMutex);
  mLines.clear();
  mRequests.clear();
  mProgress.clear();
  mProgressReports = 0;
  mAddress.clear();
}

std::vector<HostLogLine> HostRecorder::lines() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mLines;
}

std::vector<HostRequest> HostRecorder::requests() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mRequests;
}

std::vector<HostProgress> HostRecorder::progress() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mProgress;
}

int HostRecorder::progressReports() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mProgressReports;
}

// An empty part matches every line of the wanted type.
bool HostRecorder::logged(const std::string& part, int type) const {
  std::lock_guard<std::mutex> lock(mMutex);
  for (const HostLogLine& line : mLines)
    if ((type < 0 || line.type == type) && line.text.find(part) != std::string::npos) return true;
  return false;
}

int HostRecorder::count(int type) const {
  std::lock_guard<std::mutex> lock(mMutex);
  int n = 0;
  for (const HostLogLine& line : mLines) n += line.type == type;
  return n;
}

std::string HostRecorder::dump(bool withTimes) const {
  std::lock_guard<std::mutex> lock(mMutex);
  std::ostringstream out;
  char stamp[32];
  for (const HostLogLine& line : mLines) {
    if (withTimes) {
      // Right-aligns the seconds in ten columns with three decimals, so 12.5 becomes four spaces
      // and 12.500.
      std::snprintf(stamp, sizeof stamp, "%10.3f", line.seconds);
      out << stamp << " [" << line.type << "] " << line.text.substr(0, 300) << "\n";
    } else {
      out << "  [" << line.type << "] " << line.text << "\n";
    }
  }
  return out.str();
}

// Passwords still queued by setPasswords() are used up before this one is.
void HostRecorder::setAnswers(bool yes, const std::string& password) {
  std::lock_guard<std::mutex> lock(mMutex);
  mAnswerYes = yes;
  mPassword = password;
}

// With {"a", "b"} the requests get a, b, b and so on, because answer() moves each one into
// mPassword as it leaves the queue. An empty list leaves the current password as it was.
void HostRecorder::setPasswords(std::vector<std::string> passwords) {
  std::lock_guard<std::mutex> lock(mMutex);
  mNextPasswords = std::move(passwords);
  if (!mNextPasswords.empty()) mPassword = mNextPasswords.back();
}

void HostRecorder::setAddress(const std::string& address) {
  std::lock_guard<std::mutex> lock(mMutex);
  mAddress = address;
}

void HostRecorder::onProgress(std::function<bool(int)> hook) {
  std::lock_guard<std::mutex> lock(mMutex);
  mProgressHook = std::move(hook);
}

void HostRecorder::addLine(int type, const char* text) {
  std::lock_guard<std::mutex> lock(mMutex);
  // The time is taken under the lock, so the stored lines are also in order of time.
  mLines.push_back({type, text ? text : "", monotonicSeconds()});
}

int HostRecorder::answer(int type, const char* title, const char* text, char* buffer, int maxLength) {
  std::lock_guard<std::mutex> lock(mMutex);
  // Recorded before the answer is chosen, so refused questions show up in requests() too.
  mRequests.push_back({type, title ? title : "", text ? text : "", std::this_thread::get_id()});
  switch (type) {
    case host::kRequestMsgYesNo:
    case host::kRequestMsgOkCancel: return mAnswerYes ? 1 : 0;
    case host::kRequestMsgOk: return 1;
    case host::kRequestPassword:
      // A queued password is consumed here even when the checks below then refuse the request.
      if (!mNextPasswords.empty()) {
        mPassword = mNextPasswords.front();
        mNextPasswords.erase(mNextPasswords.begin());
      }
      if (mPassword.empty() || !buffer || maxLength < static_cast<int>(mPassword.size())) return 0;
      std::memcpy(buffer, mPassword.c_str(), mPassword.size() + 1);
      return 1;
    case host::kRequestUrl:
      if (mAddress.empty() || !buffer || maxLength < static_cast<int>(mAddress.size())) return 0;
      std::memcpy(buffer, mAddress.c_str(), mAddress.size() + 1);
      return 1;
    default: return 0;
  }
}

// The count goes up on every report, whether or not the entry is stored.
int HostRecorder::addProgress(const char* source, const char* target, int percent) {
  std::function<bool(int)> hook;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    ++mProgressReports;
    if (mKeepProgressEntries) mProgress.push_back({source ? source : "", target ? target : "", percent});
    // The copy lets onProgress() replace the hook while this one runs.
    hook = mProgressHook;
  }
  // Outside the lock: the hook may stop a server and wait for it.
  return hook && hook(percent) ? 1 : 0;
}

}  // namespace kestrel::test
