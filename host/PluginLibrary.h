// A plugin file loaded the way a file manager loads it: dlopen and the
// fifteen exports by their plain names, and the wide-character forms where
// the plugin has them.
#pragma once

#include <functional>
#include <string>

#include "platform/host_abi.h"

struct PluginExports {
  int (*FsInit)(int, host::ProgressCallback, host::LogCallback, host::RequestCallback) = nullptr;
  void (*FsGetDefRootName)(char*, int) = nullptr;
  void (*FsSetDefaultParams)(host::DefaultParams*) = nullptr;
  host::Handle (*FsFindFirst)(char*, host::FindData*) = nullptr;
  int (*FsFindNext)(host::Handle, host::FindData*) = nullptr;
  int (*FsFindClose)(host::Handle) = nullptr;
  int (*FsExecuteFile)(void*, char*, char*) = nullptr;
  int (*FsDisconnect)(char*) = nullptr;
  int (*FsMkDir)(char*) = nullptr;
  int (*FsRemoveDir)(char*) = nullptr;
  int (*FsDeleteFile)(char*) = nullptr;
  int (*FsGetFile)(char*, char*, int, host::RemoteInfo*) = nullptr;
  int (*FsPutFile)(char*, char*, int) = nullptr;
  int (*FsRenMovFile)(char*, char*, int, int, host::RemoteInfo*) = nullptr;
  void (*FsStatusInfo)(char*, int, int) = nullptr;
  // Optional: null when the plugin does not export it.
  int (*FsSetTime)(char*, host::FileTime*, host::FileTime*, host::FileTime*) = nullptr;

  // The wide forms: all of them or none (`wide` says which).
  bool wide = false;
  int (*FsInitW)(int, host::ProgressCallbackW, host::LogCallbackW, host::RequestCallbackW) = nullptr;
  host::Handle (*FsFindFirstW)(host::WideChar*, host::FindDataW*) = nullptr;
  int (*FsFindNextW)(host::Handle, host::FindDataW*) = nullptr;
  int (*FsExecuteFileW)(void*, host::WideChar*, host::WideChar*) = nullptr;
  int (*FsDisconnectW)(host::WideChar*) = nullptr;
  int (*FsMkDirW)(host::WideChar*) = nullptr;
  int (*FsRemoveDirW)(host::WideChar*) = nullptr;
  int (*FsDeleteFileW)(host::WideChar*) = nullptr;
  int (*FsGetFileW)(host::WideChar*, host::WideChar*, int, host::RemoteInfo*) = nullptr;
  int (*FsPutFileW)(host::WideChar*, host::WideChar*, int) = nullptr;
  int (*FsRenMovFileW)(host::WideChar*, host::WideChar*, int, int, host::RemoteInfo*) = nullptr;
  void (*FsStatusInfoW)(host::WideChar*, int, int) = nullptr;
};

// Fills `exports` with what `find` returns for each export's name; false with
// `error` naming the first 8-bit export it does not find. The wide forms are
// taken only when every one of them is there.
bool resolveExports(const std::function<void*(const char*)>& find, PluginExports& exports, std::string& error);

class PluginLibrary {
 public:
  PluginLibrary() = default;
  // Unloads the plugin (its unload hook runs).
  ~PluginLibrary();
  PluginLibrary(const PluginLibrary&) = delete;
  PluginLibrary& operator=(const PluginLibrary&) = delete;

  // Loads the file and resolves every export; false with error() set when
  // the file cannot be loaded or an export is missing.
  bool load(const std::string& path);
  const std::string& error() const { return mError; }
  const PluginExports& exports() const { return mExports; }

 private:
  void* mHandle = nullptr;
  PluginExports mExports;
  std::string mError;
};

// kestrel.wfx in the directory of the running program.
std::string defaultPluginPath();
