// The progress and request wrappers as the sessions use them.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "base/CTCCallbacks.h"
#include "tests/plugin/host_log_capture.h"

namespace {

// Checks the callback wrappers against plain functions that play the host. Function pointers carry
// no test state, so these functions store their arguments in the global seen and return preset
// global answers. Those globals outlast a test, so each test sets the ones it relies on.
struct Seen {
  int pluginNr = -1, type = -1, maxLength = -1, percent = -1, calls = 0;
  std::string title, text, prefilled, source, target;
} seen;
int progressAnswer = 0;
const char* typedAnswer = nullptr;
int requestAnswer = 0;

int progress(int pluginNr, char* source, char* target, int percent) {
  // Clears everything, including calls, so seen describes only the latest report.
  seen = Seen{};
  seen.pluginNr = pluginNr;
  seen.source = source;
  seen.target = target;
  seen.percent = percent;
  return progressAnswer;
}

int request(int pluginNr, int type, char* title, char* text, char* answer, int maxLength) {
  ++seen.calls;
  seen.pluginNr = pluginNr;
  seen.type = type;
  seen.title = title;
  seen.text = text;
  // Read before the answer is written below, as both use the same buffer.
  seen.prefilled = answer;
  seen.maxLength = maxLength;
  if (typedAnswer) std::strcpy(answer, typedAnswer);
  return requestAnswer;
}

TEST(Callbacks, OnlyOneMeansStop) {
  CTCCallbacks callbacks(7, progress, request);
  // 2 and -1 would stop the transfer if the wrapper merely tested for non-zero, as the password
  // prompt does.
  for (int answer : {0, 2, -1, 1}) {
    progressAnswer = answer;
    EXPECT_EQ(callbacks.progress("remote.txt", "/tmp/local", 42), answer == 1) << answer;
  }
  EXPECT_EQ(seen.pluginNr, 7);
  EXPECT_EQ(seen.source, "remote.txt");
  EXPECT_EQ(seen.target, "/tmp/local");
  EXPECT_EQ(seen.percent, 42);
}

TEST(Callbacks, PasswordPromptStartsEmptyAndTakesWhatWasTyped) {
  CTCCallbacks callbacks(7, progress, request);
  // The old value must neither appear in the prompt nor survive a cancel.
  std::string answer = "stale";
  seen = Seen{};
  typedAnswer = nullptr;  // the user cancels without typing
  requestAnswer = 0;
  EXPECT_FALSE(callbacks.askPassword(answer));
  EXPECT_EQ(answer, "");
  EXPECT_EQ(seen.type, 2);
  EXPECT_EQ(seen.title, "Enter password");
  EXPECT_EQ(seen.text, "Password:");
  EXPECT_EQ(seen.prefilled, "");
  EXPECT_GT(seen.maxLength, 0);
  EXPECT_LT(seen.maxLength, 260);  // room for the host's terminator

  typedAnswer = "s3cret";
  requestAnswer = -1;  // any non-zero value confirms
  EXPECT_TRUE(callbacks.askPassword(answer));
  EXPECT_EQ(answer, "s3cret");
}

TEST(Callbacks, NoPromptWhileNotAllowed) {
  CTCCallbacks callbacks(7, progress, request);
  CTCLog::setHostCallback(captureHostLog, 7);
  hostLogLines().clear();
  bool asked = true;
  std::string answer = "x";
  // The permission belongs to a thread, so it is withdrawn on a worker and this thread's setting
  // stays untouched. The join makes the results readable here without a lock.
  std::thread worker([&] {
    CTCCallbacks::setMayPrompt(false);
    seen = Seen{};
    // Would confirm the prompt if it were shown, so a false result means the host was not asked.
    requestAnswer = 1;
    asked = callbacks.askPassword(answer);
  });
  worker.join();
  EXPECT_FALSE(asked);
  EXPECT_EQ(seen.calls, 0);
  EXPECT_EQ(answer, "");
  EXPECT_TRUE(hostLogContains("Enter password"));
  EXPECT_TRUE(CTCCallbacks::mayPrompt());  // per thread: this one still may
  CTCLog::setHostCallback(nullptr, 0);
}

}  // namespace
