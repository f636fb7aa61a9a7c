#include "log/CTCLog.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "log/host_lines.h"
#include "platform/host_call_clock.h"
#include "platform/host_path.h"
#include "platform/host_text.h"

namespace {

std::atomic<host::LogCallback> gHostLog{nullptr};
std::atomic<host::LogCallbackW> gHostLogW{nullptr};
std::atomic<int> gPluginNr{0};
// A plain pointer, so that the process's exit handlers never destroy it
// under the library's unload hook, which still logs; deleteLog frees it.
CLog* gProcessLog = nullptr;
thread_local CLog* tThreadLog = nullptr;

// Hands the buffered text of the stream's log to one of its levels.
std::ostream& finish(std::ostream& stream, void (CLog::*level)(const std::string&)) {
  CLog* log = dynamic_cast<CLog*>(&stream);
  if (!log) return stream;
  std::string text = log->str();
  log->str(std::string());
  log->clear();
  (log->*level)(text);
  return stream;
}

// Host buffers are 260 bytes: 259 characters and the terminator.
constexpr size_t kHostTextMax = 259;
constexpr auto kLockWait = std::chrono::seconds(5);

// A line that cannot get into the host within the wait is dropped rather
// than hang the caller. Polled, not a timed mutex: contention is rare (two
// threads logging at once), and ThreadSanitizer cannot follow the clock
// lock of a timed mutex.
std::unique_lock<std::mutex> lockWithin(std::mutex& mutex, std::chrono::milliseconds wait) {
  std::unique_lock<std::mutex> lock(mutex, std::try_to_lock);
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (!lock.owns_lock() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    lock.try_lock();
  }
  return lock;
}

}  // namespace

void CTCLog::setHostCallback(host::LogCallback callback, int pluginNr) {
  gPluginNr = pluginNr;
  gHostLog = callback;
}

void CTCLog::setHostCallbackW(host::LogCallbackW callback, int pluginNr) {
  gPluginNr = pluginNr;
  gHostLogW = callback;
}

std::mutex& CTCLog::hostLock() {
  if (!gProcessLog) gProcessLog = new CTCLog();
  auto* process = dynamic_cast<CTCLog*>(gProcessLog);
  return process ? process->mMutex : mMutex;
}

void CTCLog::send(int msgType, const std::string& text) {
  host::LogCallback callback = gHostLog;
  host::LogCallbackW wide = gHostLogW;
  if (!callback && !wide) return;
  for (const std::string& line : host_lines::split(text)) {
    const std::string shown = host_lines::fit(line, kHostTextMax);
    if (wide) {
      std::u16string units = host_text::toUtf16(shown);
      host_call_clock::HostCallPause hostHasControl;
      wide(gPluginNr, msgType, host::asWide(&units[0]));
      continue;
    }
    char buffer[kHostTextMax + 1];
    std::memcpy(buffer, shown.data(), shown.size());
    buffer[shown.size()] = '\0';
    host_call_clock::HostCallPause hostHasControl;
    callback(gPluginNr, msgType, buffer);
  }
}

void CTCLog::log(const std::string& text) {
  if (!gHostLog && !gHostLogW) return;
  std::unique_lock<std::mutex> lock = lockWithin(hostLock(), kLockWait);
  if (!lock) return;
  send(host::kMsgDetails, text);
}

void CTCLog::debug(const std::string&) {}

void CTCLog::connect(const std::string& text) {
  if (!gHostLog && !gHostLogW) return;
  std::unique_lock<std::mutex> lock = lockWithin(hostLock(), kLockWait);
  if (!lock) return;
  send(host::kMsgConnect, std::string("CONNECT ") + host::kRootPath);
  send(host::kMsgDetails, text);
}

void CTCLog::disconnect(const std::string& text) {
  if (!gHostLog && !gHostLogW) return;
  std::unique_lock<std::mutex> lock = lockWithin(hostLock(), kLockWait);
  if (!lock) return;
  send(host::kMsgDisconnect, text);
}

void CTCLog::error(const std::string& text) {
  if (!gHostLog && !gHostLogW) return;
  std::unique_lock<std::mutex> lock = lockWithin(hostLock(), kLockWait);
  if (!lock) return;
  send(host::kMsgImportantError, text);
}

void setThreadLog(CLog* log) { tThreadLog = log; }

CLog& getLog() {
  if (tThreadLog) return *tThreadLog;
  if (!gProcessLog) gProcessLog = new CTCLog();
  return *gProcessLog;
}

void deleteLog() {
  delete gProcessLog;
  gProcessLog = nullptr;
}

void logError(const std::string& text) {
  if (auto* sink = dynamic_cast<CTCLog*>(&getLog())) sink->error(text);
}

std::ostream& endLog(std::ostream& stream) { return finish(stream, &CLog::log); }
std::ostream& endDebug(std::ostream& stream) { return finish(stream, &CLog::debug); }
std::ostream& endConnect(std::ostream& stream) { return finish(stream, &CLog::connect); }
std::ostream& endDisconnect(std::ostream& stream) { return finish(stream, &CLog::disconnect); }
