// What the session tests share: the host's callbacks as a test sees them
// (log lines captured, password and certificate questions answered as the
// test says), connection records, and short time limits.
#pragma once

#include <functional>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "connections/CConnectionMetadata.h"
#include "ftp/FtpSession.h"
#include "base/CTCCallbacks.h"

namespace kestrel::test {

class SessionTestEnv {
 public:
  // Installs the callbacks (once per process), hides any display so the
  // certificate question goes to the request callback, starts ACE, and
  // resets the answers and the captured log.
  static void reset();

  static std::vector<std::string> logLines();
  static bool logContains(const std::string& part);
  // The captured log as one text, for failure messages.
  static std::string logText();

  static void answerCertificate(bool accept);
  static int certificateQuestions();
  // Answer of the password prompt; prompts are counted.
  static void answerPassword(const std::string& password);
  // Every password prompt is cancelled from now on (until reset()).
  static void cancelPasswordPrompts();
  static int passwordQuestions();

  // Called at every progress report (on the session's thread) with the
  // percentage; true asks the session to stop. Without a hook nothing stops.
  static void onProgress(std::function<bool(int percent)> hook);
  // The percentage of the last progress report, -1 before the first.
  static int lastProgress();
  // Every question (password, certificate) is answered only after this long,
  // as a user who reads before answering.
  static void answerAfter(std::chrono::milliseconds delay);

  static CTCCallbacks* callbacks();
};

std::unique_ptr<CConnectionMetadata> makeRecord(const std::string& host, uint16_t port, const std::string& user,
                                                const std::string& password, ConnectionType type);
std::unique_ptr<FtpSession> makeSession(CConnectionMetadata* record);

// Shortens the connect and reply limits for the rest of the test.
void useShortTimeLimits(int seconds);
// Shortens the whole login's limit.
void useLoginTimeLimit(std::chrono::milliseconds limit);
// Connect and reply limits in milliseconds (1500: "1.5 s").
void useTimeLimitsMs(int connectMs, int replyMs);
void restoreTimeLimits();

}  // namespace kestrel::test
