// The host's side of the plugin's callbacks for the tests that load the
// plugin: records every log line, question and progress report, answers the
// questions as a test set them up, and lets a test act at a progress report.
//
// The callbacks are plain functions, so they reach one recorder at a time
// per process: the one made current last (see makeCurrent()).
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/host_abi.h"

namespace kestrel::test {

struct HostLogLine {
  int type;
  std::string text;
  double seconds;  // monotonicSeconds() when the line came
};

struct HostRequest {
  int type;
  std::string title;
  std::string text;
  std::thread::id thread;  // the thread the plugin asked on
};

struct HostProgress {
  std::string source;
  std::string target;
  int percent;
};

// Seconds on a monotonic clock, for timing a call against the log.
double monotonicSeconds();

// Every member is guarded by one mutex: callbacks may come from any thread.
class HostRecorder {
 public:
  // keepProgressEntries false only counts the reports, so that a long run's
  // memory stays flat.
  explicit HostRecorder(bool keepProgressEntries);
  // Stops being current when it is.
  ~HostRecorder();
  HostRecorder(const HostRecorder&) = delete;
  HostRecorder& operator=(const HostRecorder&) = delete;

  // The callbacks reach this recorder from now on. Without a current
  // recorder they record nothing and refuse every question.
  void makeCurrent();
  static host::ProgressCallback progressCallback();
  static host::LogCallback logCallback();
  static host::RequestCallback requestCallback();

  void clear();
  std::vector<HostLogLine> lines() const;
  std::vector<HostRequest> requests() const;
  // Empty unless the recorder keeps progress entries.
  std::vector<HostProgress> progress() const;
  int progressReports() const;

  // True when some line of that type (any type with -1) contains the text.
  bool logged(const std::string& part, int type = -1) const;
  int count(int type) const;
  // Every line, one a row with its type, for failure messages; withTimes
  // adds when each came and shortens long lines.
  std::string dump(bool withTimes = false) const;

  // Answers: yes/no and OK/cancel questions get yes; a password request
  // gets password (refused when empty).
  void setAnswers(bool yes, const std::string& password);
  // Password requests get these in turn, then the last one again.
  void setPasswords(std::vector<std::string> passwords);
  // A request for an address gets this one (refused when empty).
  void setAddress(const std::string& address);
  // Called on every progress report with the percentage, on the thread of
  // the export call; returning true asks the plugin to stop.
  void onProgress(std::function<bool(int)> hook);

  // What the callbacks call.
  void addLine(int type, const char* text);
  int answer(int type, const char* title, const char* text, char* buffer, int maxLength);
  int addProgress(const char* source, const char* target, int percent);

 private:
  const bool mKeepProgressEntries;
  mutable std::mutex mMutex;
  std::vector<HostLogLine> mLines;
  std::vector<HostRequest> mRequests;
  std::vector<HostProgress> mProgress;
  int mProgressReports = 0;
  bool mAnswerYes = true;
  std::string mPassword;
  std::vector<std::string> mNextPasswords;
  std::string mAddress;
  std::function<bool(int)> mProgressHook;
};

}  // namespace kestrel::test
