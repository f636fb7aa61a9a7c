// The plugin's exports as this host calls them: its text (UTF-8) in and out,
// through the wide forms where the host prefers them and the plugin has them
// (plugin_text.h), through the 8-bit forms otherwise.
#pragma once

#include <string>

#include "host/PluginLibrary.h"
#include "platform/host_abi.h"

class PluginCalls {
 public:
  // The exports must stay loaded while the calls are used.
  explicit PluginCalls(const PluginExports& exports);
  bool wide() const { return mWide; }

  // FsInit (and FsInitW when the wide forms are used: the host calls both).
  void init(int pluginNr);
  void status(const std::string& directory, int startEnd, int operation);

  // The record's fields; the entry's name is given apart, in UTF-8. The
  // handle is invalid (and the last error set) as FsFindFirst leaves it.
  host::Handle findFirst(const std::string& path, host::FindData& record, std::string& name);
  bool findNext(host::Handle handle, host::FindData& record, std::string& name);
  void findClose(host::Handle handle);

  int getFile(const std::string& remote, const std::string& local, int flags, host::RemoteInfo* info);
  int putFile(const std::string& local, const std::string& remote, int flags);
  int mkDir(const std::string& path);
  int removeDir(const std::string& path);
  int deleteFile(const std::string& path);
  int renMov(const std::string& from, const std::string& to, bool move, bool overwrite, host::RemoteInfo* info);
  // `path` is replaced by the path the plugin wrote back.
  int execute(std::string& path, const std::string& verb);
  int disconnect(const std::string& path);
  // FsSetTime with the last-write time only; -1 when the plugin does not
  // export it.
  int setTime(const std::string& path, host::FileTime written);

 private:
  const PluginExports& mExports;
  const bool mWide;
};
