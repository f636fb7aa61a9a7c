// Execute verbs: the connections editor, following links, the transfer
// mode, chmod and commands typed for the server.
#include <cstdint>

#include "ftp/command_argument.h"
#include "ftp/refused_commands.h"
#include "connections/connection_summary.h"
#include "log/CLog.h"
#include "log/CTCLog.h"
#include "platform/host_path.h"
#include "platform/host_window.h"
#include "plugin/library_lifetime.h"
#include "plugin/CConnectionMetadataLookup.h"
#include "plugin/CMain.h"
#include "base/ConnectFailed.h"
#include "plugin/host_path_scheme.h"

namespace {

constexpr uint32_t kTypeMask = 0170000;
constexpr uint32_t kLinkType = 0120000;

bool isEditorEntry(const std::string& name) {
  return host_path_scheme::namesEntryAtRoot(name, CConnectionMetadataLookup::kEditorEntry);
}

bool isQuickConnectEntry(const std::string& name) {
  return host_path_scheme::namesEntryAtRoot(name, CConnectionMetadataLookup::kQuickConnectEntry);
}

// The root's own entries: files of the plugin, no connection's.
bool isPluginEntry(const std::string& name) { return isEditorEntry(name) || isQuickConnectEntry(name); }

std::string remoteOf(const std::string& name) {
  return host_path_scheme::toRemotePath(name.substr(host_path_scheme::connectionNameEnd(name)));
}

}  // namespace

int CMain::FsExecuteFile(void* window, std::string& name, const std::string& verb) {
  std::string logText = "Execute File";
  if (!name.empty()) logText += "('" + name + "')";
  if (!verb.empty()) logText += ":'" + verb + "'";
  getLog() << "CMain::FsExecuteFile() logString: " << logText << endDebug;

  // Every verb the plugin answers; exact and case-sensitive.
  using Handler = int (CMain::*)(void*, std::string&, const std::string&);
  static const struct {
    const char* word;
    bool takesArgument;
    Handler run;
  } kVerbs[] = {
      {"open", false, &CMain::executeOpen},     {"properties", false, &CMain::executeProperties},
      {"chmod", true, &CMain::executeChmod},    {"MODE", true, &CMain::executeMode},
      {"quote", true, &CMain::executeQuote},    {"show", false, &CMain::executeShow},
  };
  const size_t blank = verb.find(' ');
  const std::string word = verb.substr(0, blank);
  const std::string argument = blank == std::string::npos ? std::string() : verb.substr(blank + 1);
  for (const auto& known : kVerbs) {
    if (word != known.word || (blank != std::string::npos) != known.takesArgument) continue;
    return (this->*known.run)(window, name, argument);
  }
  getLog() << "FsExecuteFile: the verb '" << verb << "' is not supported" << endLog;
  return host::kExecError;
}

int CMain::executeOpen(void* window, std::string& name, const std::string&) {
  if (isEditorEntry(name)) {
    openConnectionsDialog(window);
    // The host goes to the root and reads it again, which shows the
    // connections as the editor left them.
    name = host::kRootPath;
    getLog() << "CMain::FsExecuteFile() refreshing:" << name << endDebug;
    return host::kExecSymlink;
  }
  if (isQuickConnectEntry(name)) return quickConnect(name);
  const std::string remote = host_path_scheme::trimTrailingSlashes(remoteOf(name));
  // The root, a connection and "<change Root>" are folders: going there is
  // what entering them does.
  if (host_path_scheme::isRoot(name) || remote.empty() || host_path_scheme::isUnderChangeRoot(remote)) {
    name = host_path_scheme::withoutTrailingSeparators(name);
    return host::kExecSymlink;
  }
  const DirEntry* entry = listedEntry(name);
  if (entry && (entry->mMode & kTypeMask) == kLinkType) return openLink(name);
  if (entry && (entry->mAttributes & host::kAttrDirectory)) {
    name = host_path_scheme::withoutTrailingSeparators(name);
    return host::kExecSymlink;
  }
  // A file: the host downloads it and opens the copy itself.
  return host::kExecYourself;
}

int CMain::openLink(std::string& name) {
  std::string resolved;
  FtpSession::DirectoryTarget target;
  try {
    const SessionUse use = checkConnection(name, true);
    target = use.session().resolveDirectory(use.remote(), resolved);
  } catch (const ConnectFailed&) {
    getLog().log("Connection failed!");
    return host::kExecError;
  }
  switch (target) {
    case FtpSession::DirectoryTarget::kNotADirectory: return host::kExecYourself;
    case FtpSession::DirectoryTarget::kFailed:
      logError("Cannot open " + name + ": the server did not say where the link leads");
      return host::kExecError;
    case FtpSession::DirectoryTarget::kOutside:
      logError("Cannot open " + name + ": the link leads to " + resolved +
               ", outside the folder this connection shows");
      return host::kExecError;
    case FtpSession::DirectoryTarget::kInside: break;
  }
  std::string path = host::kRootPath + host_path_scheme::connectionName(name);
  if (!resolved.empty()) path += host::kPathSeparator + resolved;
  for (size_t i = 1 + host_path_scheme::connectionName(name).size(); i < path.size(); ++i)
    if (path[i] == '/') path[i] = host::kPathSeparator;
  // A cut path would name another folder.
  if (path.size() > static_cast<size_t>(host::kMaxPath - 1)) {
    logError("Cannot open " + name + ": the folder the link leads to has a path longer than the host takes");
    return host::kExecError;
  }
  name = path;
  return host::kExecSymlink;
}

const DirEntry* CMain::listedEntry(const std::string& path) const {
  const std::string trimmed = host_path_scheme::withoutTrailingSeparators(path);
  const size_t separator = trimmed.rfind(host::kPathSeparator);
  if (separator == std::string::npos || !mDirEntries) return nullptr;
  const std::string parent = separator == 0 ? std::string(host::kRootPath) : trimmed.substr(0, separator);
  if (parent != mDirEntriesPath) return nullptr;
  const std::string entryName = trimmed.substr(separator + 1);
  for (const DirEntry& entry : *mDirEntries)
    if (entry.mName == entryName) return &entry;
  return nullptr;
}

int CMain::executeProperties(void* window, std::string& name, const std::string&) {
  // On remote entries the host shows its own properties.
  if (host_path_scheme::isRoot(name) || isEditorEntry(name)) openConnectionsDialog(window);
  // A connection's properties are its record, in the editor.
  else if (!isQuickConnectEntry(name) && host_path_scheme::trimTrailingSlashes(remoteOf(name)).empty())
    openConnectionsDialog(window, host_path_scheme::connectionName(name));
  return host::kExecOk;
}

int CMain::executeMode(void*, std::string&, const std::string& argument) {
  if (argument != "A" && argument != "I") {
    getLog() << "FsExecuteFile: MODE " << argument << " is not a transfer mode (A or I)" << endLog;
    return host::kExecError;
  }
  // Later sessions receive the mode when they connect.
  {
    std::lock_guard<std::recursive_mutex> lock(mRecordsLock);
    mTransferMode = argument;
  }
  bool ok = true;
  for (const SessionEntryPtr& entry : mSessions.browsingSessions()) {
    try {
      const SessionUse use = holdSession(entry, std::string());
      use.session().setTransferType(argument);
    } catch (const ConnectFailed&) {
      getLog().log("Connection failed!");
      ok = false;
    }
  }
  return ok ? host::kExecOk : host::kExecError;
}

int CMain::executeChmod(void*, std::string& name, const std::string& argument) {
  const std::string remote = host_path_scheme::trimTrailingSlashes(remoteOf(name));
  if (host_path_scheme::isRoot(name) || isPluginEntry(name) || remote.empty() ||
      host_path_scheme::isUnderChangeRoot(remote)) {
    // "SITE chmod" with a connection's path would change the folder the
    // server starts in.
    getLog() << "FsExecuteFile: chmod on " << name << " refused: it is no file on a server" << endLog;
    return host::kExecError;
  }
  if (argument.empty()) {
    getLog().log("FsExecuteFile: chmod without a mode");
    return host::kExecError;
  }
  try {
    const SessionUse use = checkConnection(name, true);
    if (use.session().site("chmod " + argument, use.remote())) return host::kExecOk;
  } catch (const ConnectFailed&) {
    getLog().log("Connection failed!");
  }
  return host::kExecError;
}

int CMain::executeQuote(void*, std::string& name, const std::string& typed) {
  // Blanks before the command would hide it from the check below.
  const size_t start = typed.find_first_not_of(" \t");
  const std::string command = start == std::string::npos ? std::string() : typed.substr(start);
  if (command.empty()) {
    getLog().log("quote: no command given");
    return host::kExecError;
  }
  if (!argumentIsSafe("quote", command)) return host::kExecError;
  const char* why = "";
  if (refused_commands::refused(command, why)) {
    getLog() << "quote: " << command.substr(0, command.find_first_of(" \t")) << " refused: " << why << endLog;
    return host::kExecError;
  }
  if (host_path_scheme::isRoot(name) || isPluginEntry(name)) {
    getLog().log("quote: enter a connection first; the command goes to its server");
    return host::kExecError;
  }
  try {
    const SessionUse use = checkConnection(name, true);
    return use.session().quote(command) ? host::kExecOk : host::kExecError;
  } catch (const ConnectFailed&) {
    getLog().log("Connection failed!");
    return host::kExecError;
  }
}

void CMain::openConnectionsDialog(void* window, const std::string& selected) {
  // On Windows the editor opens over this window; on Linux it is a toolkit
  // object no parent can be made from, and the editor opens centred.
  host::rememberHostWindow(window);
  getLog() << "CMain::openConnectionsDialog() module " << reinterpret_cast<uintptr_t>(library_lifetime::moduleHandle())
           << endDebug;
  try {
    // The editor takes the records lock itself, only around its reads and
    // writes of the records: a worker starting an operation meanwhile must
    // not wait for the user to close it.
    if (mEditor) mEditor(mConnections, mRecordsLock, mXMLFilenameGlobal, mXMLFilenameUser, selected);
    // An idle session of an edited connection closes now, not at its next use.
    dropStaleSessions();
  } catch (...) {
    getLog().debug("CMain::openConnectionsDialog() editor failed");
  }
}

int CMain::executeShow(void*, std::string& name, const std::string&) {
  const std::string remote = host_path_scheme::trimTrailingSlashes(remoteOf(name));
  if (host_path_scheme::isRoot(name) || isPluginEntry(name) || !remote.empty()) {
    getLog().log("show: name a connection (/NAME)");
    return host::kExecError;
  }
  const std::string connection = host_path_scheme::connectionName(name);
  std::vector<std::string> lines;
  {
    std::lock_guard<std::recursive_mutex> lock(mRecordsLock);
    const CConnectionMetadata* record = findRecord(connection);
    if (!record) {
      getLog().log("show: no connection is named '" + connection + "'");
      return host::kExecError;
    }
    lines = connection_summary::lines(*record);
  }
  for (const std::string& line : lines) getLog().log(line);
  return host::kExecOk;
}
