// Runs the host's commands through a loaded plugin's exports, as a file
// manager would: status notifications around each, the host's separator in
// every plugin path, the copy flags of the host's protocol.
#pragma once

#include <map>
#include <string>

#include "host/command_line.h"
#include "host/PluginCalls.h"

class CommandRunner {
 public:
  // The exports must stay loaded while the runner is used.
  explicit CommandRunner(PluginCalls& calls) : mCalls(calls) {}

  // True on success; a failure has been reported on standard error with the
  // host result code.
  bool run(const Command& command, bool overwrite);

 private:
  bool list(const std::string& path);
  bool get(const std::string& remote, const std::string& local, int flags);
  bool put(const std::string& local, const std::string& remote, int flags);
  bool makeDirectory(const std::string& path);
  bool removeDirectory(const std::string& path);
  bool remove(const std::string& path);
  bool move(const std::string& from, const std::string& to, bool overwrite);
  bool execute(const std::string& path, const std::string& verb);
  bool disconnect(const std::string& path);
  bool touch(const std::string& path, const std::string& time);
  // A connection's settings, one a line on standard output.
  bool show(const std::string& path);

  void status(const std::string& directory, int startEnd, int operation);
  // The plugin path a typed argument names: a path as typed ("/A/dir"), or
  // an address (ftp://, ftps://, ftpes://), which the plugin's Quick connect
  // opens and answers with the path of its folder. False, reported, when
  // the address cannot be opened.
  bool pluginPath(const std::string& typed, std::string& path);
  // The record of the remote file from a listing of its folder; false when
  // the folder cannot be listed or does not hold that file. A folder is
  // listed once a run: the listing is kept until a command changes it.
  bool listedFile(const std::string& remote, host::RemoteInfo& info);
  // What a command that changes the server forgets: one folder's listing,
  // or every listing (a rename may move a whole tree, a command sent with
  // exec may change anything).
  void forgetFolder(const std::string& folder) { mListedFiles.erase(folder); }
  void forgetAllFolders() { mListedFiles.clear(); }

  // Folder (in the host's form, no trailing separator) -> its files.
  using FolderFiles = std::map<std::string, host::RemoteInfo>;
  std::map<std::string, FolderFiles> mListedFiles;

  PluginCalls& mCalls;
};

// "0 (ok)", "1 (target exists)", ... for messages.
std::string fileResultText(int result);
// The argument is an address (ftp://, ftps://, ftpes://, in any case), not a path.
bool isConnectionAddress(const std::string& typed);
// A path as typed ("/A/dir") in the host's form.
std::string toHostPath(const std::string& typed);
