/*
 * Passes progress reports and questions to the host's callbacks, which are held in process-wide
 * atomics. Where a wide callback is set it takes precedence: the strings are converted to UTF-16
 * and an answer is converted back. request() also depends on a per-thread permission, set through
 * setMayPrompt(), and askPassword() goes through request().
 */
#include "base/CTCCallbacks.h"

#include <atomic>
#include <cstring>

#include "log/CLog.h"
#include "platform/host_call_clock.h"
#include "platform/host_text.h"
#include "platform/utf16.h"

namespace {
std::atomic<int> gPluginNr{0};
std::atomic<host::ProgressCallback> gProgress{nullptr};
std::atomic<host::RequestCallback> gRequest{nullptr};
std::atomic<host::ProgressCallbackW> gProgressW{nullptr};
std::atomic<host::RequestCallbackW> gRequestW{nullptr};
// One flag per thread: forbidding prompts on one thread leaves the others unaffected, and a new
// thread starts out allowed.
thread_local bool tMayPrompt = true;

constexpr int kAnswerBuffer = 260;
constexpr int kAnswerLength = 256;  // what the host is told the buffer holds
}  // namespace

CTCCallbacks::CTCCallbacks(int pluginNr, host::ProgressCallback progress, host::RequestCallback request) {
  gPluginNr = pluginNr;
  gProgress = progress;
  gRequest = request;
}

void CTCCallbacks::setWide(int pluginNr, host::ProgressCallbackW progress, host::RequestCallbackW request) {
  gPluginNr = pluginNr;
  gProgressW = progress;
  gRequestW = request;
}

bool CTCCallbacks::progress(const std::string& source, const std::string& target, int percent) {
  // Loaded once into a local, so the pointer tested is the pointer called even if setWide() stores
  // another meanwhile.
  if (host::ProgressCallbackW wide = gProgressW) {
    std::u16string s = host_text::toUtf16(source), t = host_text::toUtf16(target);
    host_call_clock::HostCallPause hostHasControl;
    return wide(gPluginNr, host::asWide(&s[0]), host::asWide(&t[0]), percent) == 1;
  }
  host::ProgressCallback callback = gProgress;
  if (!callback) return false;
  // The host takes non-const pointers; copies keep anything it writes out of the caller's strings.
  std::string s = source, t = target;
  host_call_clock::HostCallPause hostHasControl;
  return callback(gPluginNr, &s[0], &t[0], percent) == 1;
}

bool CTCCallbacks::request(int type, const std::string& title, const std::string& text, std::string& answer) {
  host::RequestCallback callback = gRequest;
  host::RequestCallbackW wide = gRequestW;
  if ((!callback && !wide) || !mayPrompt()) {
    // Off the host's main thread a prompt would deadlock the host; the
    // operation goes on without an answer and fails visibly instead.
    if (callback || wide) getLog() << "Cannot ask \"" << title << "\" during a background operation" << endLog;
    // Clears whatever the caller passed in, so that an old value is not taken for an answer.
    answer.clear();
    return false;
  }
  if (wide) {
    // As the 8-bit form: the length the host is told leaves room for its
    // terminator, which it writes after that many units.
    char16_t buffer[kAnswerBuffer] = {0};
    std::u16string t = host_text::toUtf16(title), m = host_text::toUtf16(text);
    int result = 0;
    {
      // The inner block ends the pause as soon as the host returns, before the answer is converted
      // or logged.
      host_call_clock::HostCallPause userAnswers;
      // The host is told 255 units; with its terminator that makes 256 of the 260 available.
      result = wide(gPluginNr, type, host::asWide(&t[0]), host::asWide(&m[0]), host::asWide(buffer), kAnswerLength - 1);
    }
    buffer[kAnswerBuffer - 1] = 0;
    if (!host_text::fromUtf16(buffer, answer)) {
      getLog() << "The answer to \"" << title << "\" cannot be used here (it holds characters that cannot be sent)" << endLog;
      answer.clear();
      return false;
    }
    return result != 0;
  }
  char buffer[kAnswerBuffer] = {0};
  std::string t = title, m = text;
  // The host may write maxLength characters plus a terminator.
  host_call_clock::HostCallPause userAnswers;
  int result = callback(gPluginNr, type, &t[0], &m[0], buffer, kAnswerLength - 1);
  buffer[kAnswerBuffer - 1] = '\0';
  // Takes the text up to the first zero, at most 259 characters, even when the result is 0.
  answer.assign(buffer, strnlen(buffer, kAnswerBuffer - 1));
  return result != 0;
}

bool CTCCallbacks::askPassword(std::string& answer) {
  return request(host::kRequestPassword, "Enter password", "Password:", answer);
}

bool CTCCallbacks::mayPrompt() { return tMayPrompt; }
bool CTCCallbacks::canRequest() { return gRequest.load() != nullptr || gRequestW.load() != nullptr; }
void CTCCallbacks::setMayPrompt(bool allowed) { tMayPrompt = allowed; }
