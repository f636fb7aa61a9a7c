#include "base/CTCCallbacks.h"

#include <atomic>
#include <cstring>

#include "log/CLog.h"
#include "platform/host_call_clock.h"

namespace {
std::atomic<int> gPluginNr{0};
std::atomic<host::ProgressCallback> gProgress{nullptr};
std::atomic<host::RequestCallback> gRequest{nullptr};
thread_local bool tMayPrompt = true;

constexpr int kAnswerBuffer = 260;
constexpr int kAnswerLength = 256;  // what the host is told the buffer holds
}  // namespace

CTCCallbacks::CTCCallbacks(int pluginNr, host::ProgressCallback progress, host::RequestCallback request) {
  gPluginNr = pluginNr;
  gProgress = progress;
  gRequest = request;
}

bool CTCCallbacks::progress(const std::string& source, const std::string& target, int percent) {
  host::ProgressCallback callback = gProgress;
  if (!callback) return false;
  std::string s = source, t = target;
  host_call_clock::HostCallPause hostHasControl;
  return callback(gPluginNr, &s[0], &t[0], percent) == 1;
}

bool CTCCallbacks::request(int type, const std::string& title, const std::string& text, std::string& answer) {
  host::RequestCallback callback = gRequest;
  if (!callback || !mayPrompt()) {
    // Off the host's main thread a prompt would deadlock the host; the
    // operation goes on without an answer and fails visibly instead.
    if (callback) getLog() << "Cannot ask \"" << title << "\" during a background operation" << endLog;
    answer.clear();
    return false;
  }
  char buffer[kAnswerBuffer] = {0};
  std::string t = title, m = text;
  // The host may write maxLength characters plus a terminator.
  host_call_clock::HostCallPause userAnswers;
  int result = callback(gPluginNr, type, &t[0], &m[0], buffer, kAnswerLength - 1);
  buffer[kAnswerBuffer - 1] = '\0';
  answer.assign(buffer, strnlen(buffer, kAnswerBuffer - 1));
  return result != 0;
}

bool CTCCallbacks::askPassword(std::string& answer) {
  return request(host::kRequestPassword, "Enter password", "Password:", answer);
}

bool CTCCallbacks::mayPrompt() { return tMayPrompt; }
bool CTCCallbacks::canRequest() { return gRequest.load() != nullptr; }
void CTCCallbacks::setMayPrompt(bool allowed) { tMayPrompt = allowed; }
