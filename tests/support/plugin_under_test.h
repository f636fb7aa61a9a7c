// A build of the plugin loaded with dlopen, as a file manager loads it, with
// its exports resolved and called the way the host calls them: every string
// goes in a writable buffer of the host's size. POSIX only.
#pragma once

#include <string>
#include <vector>

#include "platform/host_abi.h"

namespace kestrel::test {

class HostRecorder;

class PluginUnderTest {
 public:
  // Loads the library; does not call FsInit (see start()). keepMapped leaves
  // the library mapped after the unload, so that a leak report can still
  // name the plugin's frames.
  explicit PluginUnderTest(const std::string& libraryPath, bool keepMapped = false);
  ~PluginUnderTest();
  PluginUnderTest(const PluginUnderTest&) = delete;
  PluginUnderTest& operator=(const PluginUnderTest&) = delete;

  bool loaded() const { return mHandle != nullptr; }
  // Why loading failed: the loader's message or the first missing export.
  const std::string& error() const { return mError; }
  // Another symbol of the library, or null.
  void* symbol(const char* name) const;

  // Makes recorder current, then FsSetDefaultParams before and after FsInit
  // with the recording callbacks, as the Linux host does at start. The
  // recorder must outlive the calls into the plugin.
  void start(int pluginNr, HostRecorder& recorder);

  // Enumeration. A listing collects every record; ok false when FsFindFirst
  // gave no handle, with the last error it left.
  struct Listing {
    bool ok = false;
    int lastError = -1;
    std::vector<host::FindData> records;
    std::vector<std::string> names() const;
    const host::FindData* find(const std::string& name) const;
  };
  Listing list(const std::string& path);

  // The exports' own result codes.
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

}  // namespace kestrel::test
