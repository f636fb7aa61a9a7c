/*
 * Collects what the plugin sends to its host in function-local static containers that tests read
 * afterwards. install must run before the code under test: it empties them, resets the answer to
 * no and registers the two callbacks.
 */
#include "tests/ui/host_capture.h"

#include <mutex>

#include "log/CTCLog.h"
#include "base/CTCCallbacks.h"

namespace kestrel::test {
namespace {

// Taken by the callbacks and by texts, not by the accessors: those are called while it is held,
// and a std::mutex cannot be locked twice by one thread.
std::mutex gMutex;

void KESTREL_HOST_CALL onLog(int, int type, char* text) {
  std::lock_guard<std::mutex> lock(gMutex);
  HostCapture::messages().emplace_back(type, text);
}

int KESTREL_HOST_CALL onRequest(int, int type, char* title, char* text, char*, int) {
  std::lock_guard<std::mutex> lock(gMutex);
  HostCapture::requests().push_back(HostRequest{type, title ? title : "", text ? text : ""});
  return HostCapture::answerYes() ? 1 : 0;
}

}  // namespace

void HostCapture::install() {
  messages().clear();
  requests().clear();
  answerYes() = false;
  CTCLog::setHostCallback(&onLog, 1);
  CTCCallbacks(1, nullptr, &onRequest);
  CTCCallbacks::setMayPrompt(true);
}

std::vector<std::pair<int, std::string>>& HostCapture::messages() {
  static std::vector<std::pair<int, std::string>> all;
  return all;
}

std::vector<HostRequest>& HostCapture::requests() {
  static std::vector<HostRequest> all;
  return all;
}

bool& HostCapture::answerYes() {
  static bool yes = false;
  return yes;
}

std::vector<std::string> HostCapture::texts(int type) {
  std::lock_guard<std::mutex> lock(gMutex);
  std::vector<std::string> out;
  for (const auto& m : messages())
    if (m.first == type) out.push_back(m.second);
  return out;
}

}  // namespace kestrel::test
