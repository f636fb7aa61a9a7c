#include "log/CTCLog.h"

#include <cstring>
#include <memory>
#include <mutex>

#include "log/host_lines.h"
#include "platform/host_call_clock.h"
#include "platform/host_path.h"
#include "platform/host_text.h"

namespace {

// The host's callback and the plugin number it was given with, replaced
// together by setHostCallback; a line is sent with the pair as it was when
// the line was ready. The lock is held to copy the pair, never across the
// call into the host: the host may take its time (a log window that waits
// for its main thread), and no other thread should wait for that.
std::mutex gHostLock;
host::LogCallback gHostLog = nullptr;
// The wide form, from FsInitW: preferred when the host gave it.
host::LogCallbackW gHostLogW = nullptr;
int gPluginNr = 0;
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

struct HostLog {
  host::LogCallback callback;
  host::LogCallbackW wide;
  int pluginNr;
};

HostLog hostLog() {
  std::lock_guard<std::mutex> lock(gHostLock);
  return HostLog{gHostLog, gHostLogW, gPluginNr};
}

}  // namespace

void CTCLog::setHostCallback(host::LogCallback callback, int pluginNr) {
  std::lock_guard<std::mutex> lock(gHostLock);
  gPluginNr = pluginNr;
  gHostLog = callback;
}

void CTCLog::setHostCallbackW(host::LogCallbackW callback, int pluginNr) {
  std::lock_guard<std::mutex> lock(gHostLock);
  gPluginNr = pluginNr;
  gHostLogW = callback;
}

void CTCLog::send(int msgType, const std::string& text) {
  const HostLog host = hostLog();
  if (!host.callback && !host.wide) return;
  for (const std::string& line : host_lines::split(text)) {
    const std::string shown = host_lines::fit(line, kHostTextMax);
    if (host.wide) {
      std::u16string units = host_text::toUtf16(shown);
      host_call_clock::HostCallPause hostHasControl;
      host.wide(host.pluginNr, msgType, host::asWide(&units[0]));
      continue;
    }
    char buffer[kHostTextMax + 1];
    std::memcpy(buffer, shown.data(), shown.size());
    buffer[shown.size()] = '\0';
    host_call_clock::HostCallPause hostHasControl;
    host.callback(host.pluginNr, msgType, buffer);
  }
}

void CTCLog::log(const std::string& text) { send(host::kMsgDetails, text); }

void CTCLog::debug(const std::string&) {}

void CTCLog::connect(const std::string& text) { connectAt(host::kRootPath, text); }

void CTCLog::connectAt(const std::string& where, const std::string& text) {
  send(host::kMsgConnect, "CONNECT " + where);
  send(host::kMsgDetails, text);
}

void CTCLog::disconnect(const std::string& text) { send(host::kMsgDisconnect, text); }

void CTCLog::error(const std::string& text) { send(host::kMsgImportantError, text); }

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
