// A small host for the robustness tests: loads a build of the plugin with
// dlopen, calls its exports as a file manager does, and records what the
// plugin tells and asks the host. Unlike a plain recorder it lets a test act
// at a chosen progress report (kill or stop the server mid-transfer).
//
// One TestHost at a time per process: the host callbacks are plain
// functions and reach the live TestHost through a process-wide pointer.
#pragma once

#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/host_abi.h"

namespace kestrel::robust {

struct HostLine {
  int type;
  std::string text;
  double seconds;  // monotonic clock, when the line came
};

struct HostRequest {
  int type;
  std::string title;
  std::string text;
};

class TestHost {
 public:
  // Loads the library; does not call FsInit (see start()).
  explicit TestHost(const std::string& libraryPath);
  // Disconnects every connection a call named, then unloads the library.
  ~TestHost();
  TestHost(const TestHost&) = delete;
  TestHost& operator=(const TestHost&) = delete;

  bool loaded() const { return mHandle != nullptr; }
  const std::string& error() const { return mError; }

  // FsSetDefaultParams before and after FsInit, as the Linux host does.
  void start();
  // Only the tests' build of the plugin has the hook; false without it.
  bool setTimeLimits(int connectMilliseconds, int replyMilliseconds);

  struct Listing {
    bool ok = false;
    std::vector<std::string> names;
  };
  Listing list(const std::string& path);
  int get(const std::string& remote, const std::string& local, int flags = 0);
  int put(const std::string& local, const std::string& remote, int flags = 0);
  bool mkdir(const std::string& path);
  bool remove(const std::string& path);
  bool disconnect(const std::string& path);

  // Answers: yes/no questions get answerYes, a password request `password`
  // (refused when empty).
  void setAnswers(bool yes, const std::string& password);
  // Called on every progress report with the percentage; returning true
  // asks the plugin to stop. Runs on the thread of the export call.
  void onProgress(std::function<bool(int)> hook);

  std::vector<HostLine> lines() const;
  std::vector<HostRequest> requests() const;
  int progressReports() const;
  // Some line of the type (any with -1) contains the text.
  bool logged(const std::string& part, int type = -1) const;
  // Every line with its type, for failure messages.
  std::string dump() const;
  void clear();

  // The callbacks' entry points.
  void addLine(int type, const char* text);
  int answer(int type, const char* title, const char* text, char* buffer, int maxLength);
  int progress(int percent);

 private:
  template <typename F>
  void resolve(F& function, const char* name);
  // Notes the connection ("/A") a path names.
  void remember(const std::string& path);

  void* mHandle = nullptr;
  std::string mError;
  mutable std::mutex mMutex;
  std::vector<HostLine> mLines;
  std::vector<HostRequest> mRequests;
  int mProgressReports = 0;
  bool mAnswerYes = true;
  std::string mPassword;
  std::function<bool(int)> mProgressHook;
  std::set<std::string> mConnections;

  int (*mInit)(int, host::ProgressCallback, host::LogCallback, host::RequestCallback) = nullptr;
  void (*mSetDefaultParams)(host::DefaultParams*) = nullptr;
  host::Handle (*mFindFirst)(char*, host::FindData*) = nullptr;
  int (*mFindNext)(host::Handle, host::FindData*) = nullptr;
  int (*mFindClose)(host::Handle) = nullptr;
  int (*mDisconnect)(char*) = nullptr;
  int (*mMkDir)(char*) = nullptr;
  int (*mDeleteFile)(char*) = nullptr;
  int (*mGetFile)(char*, char*, int, host::RemoteInfo*) = nullptr;
  int (*mPutFile)(char*, char*, int) = nullptr;
  void (*mSetTimeLimits)(int, int) = nullptr;
};

// Seconds on a monotonic clock, for timing a call.
double nowSeconds();

}  // namespace kestrel::robust
