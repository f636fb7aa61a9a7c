// A small host of our own for end-to-end tests: loads build/kestrel.wfx with
// dlopen, as a file manager does, and hands it callbacks that record what
// the plugin tells and asks the host.
//
// One LoadedPlugin at a time per process: the callbacks are plain
// functions, so what they record lives in one process-wide HostRecord.
#pragma once

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/host_abi.h"

namespace kestrel::e2e {

struct LogLine {
  int type;
  std::string text;
};

struct Request {
  int type;
  std::string title;
  std::string text;
  std::thread::id thread;
};

struct Progress {
  std::string source;
  std::string target;
  int percent;
};

// What the callbacks saw since the last clear(), and how they answer.
// Every member is guarded by mutex(): callbacks may come from any thread.
class HostRecord {
 public:
  static HostRecord& instance();

  void clear();
  std::vector<LogLine> lines() const;
  std::vector<Request> requests() const;
  std::vector<Progress> progress() const;

  // True when some line of that type (any type with -1) contains the text.
  bool logged(const std::string& part, int type = -1) const;
  int count(int type) const;
  // Every line, one per row with its type, for failure messages.
  std::string dump() const;

  // Answers: yes/no and OK/cancel questions get answerYes; a password
  // request gets password (refused when empty).
  void setAnswers(bool yes, const std::string& password);

  // Called by the callbacks.
  void addLine(int type, const char* text);
  int answer(int type, const char* title, const char* text, char* buffer, int maxLength);
  void addProgress(const char* source, const char* target, int percent);

 private:
  mutable std::mutex mMutex;
  std::vector<LogLine> mLines;
  std::vector<Request> mRequests;
  std::vector<Progress> mProgress;
  bool mAnswerYes = true;
  std::string mPassword;
};

// A host path from its parts below the plugin's root, with the host's
// separator: hostPath({}) is the root, hostPath({"A", "d", "f"}) "/A/d/f".
std::string hostPath(const std::vector<std::string>& parts);

// The plugin loaded with its exports resolved. Loading does not call FsInit.
class LoadedPlugin {
 public:
  explicit LoadedPlugin(const std::string& libraryPath);
  ~LoadedPlugin();
  LoadedPlugin(const LoadedPlugin&) = delete;
  LoadedPlugin& operator=(const LoadedPlugin&) = delete;

  bool loaded() const { return mHandle != nullptr; }
  const std::string& error() const { return mError; }

  // FsInit with the recording callbacks, then FsSetDefaultParams, as the
  // host does at start.
  void start(int pluginNr = 3);

  // Enumeration. A listing collects every name; ok false when FsFindFirst
  // gave no handle, with the last error it left.
  struct Listing {
    bool ok = false;
    int lastError = -1;
    std::vector<host::FindData> records;
    std::vector<std::string> names() const;
    const host::FindData* find(const std::string& name) const;
  };
  Listing list(const std::string& path);

  int getFile(const std::string& remote, const std::string& local, int flags,
              const host::RemoteInfo* info = nullptr);
  int putFile(const std::string& local, const std::string& remote, int flags);
  int mkDir(const std::string& path);
  int removeDir(const std::string& path);
  int deleteFile(const std::string& path);
  int renMov(const std::string& from, const std::string& to, int move, int overwrite,
             const host::RemoteInfo* info = nullptr);
  int disconnect(const std::string& path);
  void statusInfo(const std::string& dir, int startEnd, int operation);
  // name is in and out: with -2 it holds the path to go to.
  int execute(std::string& name, const std::string& verb);

 private:
  template <typename F>
  void resolve(F& function, const char* name);

  void* mHandle = nullptr;
  std::string mError;

  int (*mInit)(int, host::ProgressCallback, host::LogCallback, host::RequestCallback) = nullptr;
  void (*mSetDefaultParams)(host::DefaultParams*) = nullptr;
  host::Handle (*mFindFirst)(char*, host::FindData*) = nullptr;
  int (*mFindNext)(host::Handle, host::FindData*) = nullptr;
  int (*mFindClose)(host::Handle) = nullptr;
  int (*mExecuteFile)(void*, char*, char*) = nullptr;
  int (*mDisconnect)(char*) = nullptr;
  int (*mMkDir)(char*) = nullptr;
  int (*mRemoveDir)(char*) = nullptr;
  int (*mDeleteFile)(char*) = nullptr;
  int (*mGetFile)(char*, char*, int, host::RemoteInfo*) = nullptr;
  int (*mPutFile)(char*, char*, int) = nullptr;
  int (*mRenMovFile)(char*, char*, int, int, host::RemoteInfo*) = nullptr;
  void (*mStatusInfo)(char*, int, int) = nullptr;
};

}  // namespace kestrel::e2e
