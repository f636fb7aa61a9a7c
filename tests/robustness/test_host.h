// A small host for the robustness tests: a build of the plugin loaded as a
// file manager loads it (tests/support/plugin_under_test.h), recording what
// the plugin tells and asks the host. Unlike the end-to-end host it lets a
// test act at a chosen progress report (kill or stop the server
// mid-transfer), counts progress reports instead of keeping them (a long
// run's memory stays flat), reaches the tests' time-limit hook, and
// disconnects what it used before it unloads the plugin.
//
// One TestHost at a time per process: the host callbacks are plain
// functions and reach the recorder of the TestHost started last.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "tests/support/plugin_under_test.h"
#include "tests/support/recording_host.h"

namespace kestrel::robust {

using HostLine = test::HostLogLine;
using HostRequest = test::HostRequest;

class TestHost {
 public:
  // Loads the library; does not call FsInit (see start()). With
  // KESTREL_TEST_KEEP_PLUGIN set the library stays mapped after the unload,
  // so that a leak report can name the plugin's frames.
  explicit TestHost(const std::string& libraryPath);
  // Disconnects every connection a call named, then unloads the library.
  ~TestHost();
  TestHost(const TestHost&) = delete;
  TestHost& operator=(const TestHost&) = delete;

  bool loaded() const { return mPlugin.loaded(); }
  const std::string& error() const { return mPlugin.error(); }

  // FsSetDefaultParams before and after FsInit, as the Linux host does.
  void start();
  // Only the tests' build of the plugin has the hook; false without it.
  bool setTimeLimits(int connectMilliseconds, int replyMilliseconds);
  // How often a transfer that broke off is continued (the plugin's default
  // is restored only by loading it again).
  bool setTransferRetries(int retries);

  struct Listing {
    bool ok = false;
    std::vector<std::string> names;
  };
  Listing list(const std::string& path);
  int get(const std::string& remote, const std::string& local, int flags = 0,
          const host::RemoteInfo* info = nullptr);
  int put(const std::string& local, const std::string& remote, int flags = 0);
  bool mkdir(const std::string& path);
  bool remove(const std::string& path);
  bool disconnect(const std::string& path);

  // Answers: yes/no questions get answerYes, a password request `password`
  // (refused when empty).
  void setAnswers(bool yes, const std::string& password) { mRecorder.setAnswers(yes, password); }
  // Called on every progress report with the percentage; returning true
  // asks the plugin to stop. Runs on the thread of the export call.
  void onProgress(std::function<bool(int)> hook) { mRecorder.onProgress(std::move(hook)); }

  std::vector<HostLine> lines() const { return mRecorder.lines(); }
  std::vector<HostRequest> requests() const { return mRecorder.requests(); }
  int progressReports() const { return mRecorder.progressReports(); }
  // Some line of the type (any with -1) contains the text.
  bool logged(const std::string& part, int type = -1) const { return mRecorder.logged(part, type); }
  // Every line with its type and time, for failure messages.
  std::string dump() const { return mRecorder.dump(/*withTimes=*/true); }
  void clear() { mRecorder.clear(); }

 private:
  // Notes the connection ("/A") a path names.
  void remember(const std::string& path);

  // Declared before the plugin: it must outlive the unload.
  test::HostRecorder mRecorder{/*keepProgressEntries=*/false};
  test::PluginUnderTest mPlugin;
  void (*mSetTimeLimits)(int, int) = nullptr;
  void (*mSetTransferRetries)(int) = nullptr;
  std::set<std::string> mConnections;
};

// Seconds on a monotonic clock (the log lines' clock), for timing a call.
inline double nowSeconds() { return test::monotonicSeconds(); }

}  // namespace kestrel::robust
