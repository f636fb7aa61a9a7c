// File operations, disconnect and the host's status notifications.
#include "log/CTCLog.h"
#include "plugin/CConnectionMetadataLookup.h"
#include "platform/file_time.h"
#include "plugin/CMain.h"
#include "plugin/host_operation.h"
#include "base/ConnectFailed.h"
#include "plugin/host_path_scheme.h"

namespace {

// The remote path a host path names, without connecting: "" for a
// connection itself.
std::string remoteOf(const std::string& path) {
  return host_path_scheme::toRemotePath(path.substr(host_path_scheme::connectionNameEnd(path)));
}

// "<change Root>" and what lies below it exist only in the plugin: no file
// operation may reach the server for them (it would act on the server's
// real files instead). The editor entry at the root is the plugin's own too:
// taken for a connection's name it would close the open session.
bool refusePluginEntry(const std::string& path, const char* operation) {
  if (host_path_scheme::namesEntryAtRoot(path, CConnectionMetadataLookup::kEditorEntry)) {
    getLog() << operation << ": " << path << " is the connections editor, not a file on a server" << endLog;
    return true;
  }
  if (host_path_scheme::namesEntryAtRoot(path, CConnectionMetadataLookup::kQuickConnectEntry)) {
    getLog() << operation << ": " << path << " is the plugin's Quick connect entry, not a file on a server" << endLog;
    return true;
  }
  if (!host_path_scheme::isUnderChangeRoot(remoteOf(path))) return false;
  getLog() << operation << ": " << path << " is not a file on the server" << endLog;
  return true;
}

const char* statusOperationName(int operation) {
  switch (operation) {
    case 1: return "FS_STATUS_OP_LIST";
    case 6: return "FS_STATUS_OP_RENMOV_SINGLE";
    case 7: return "FS_STATUS_OP_RENMOV_MULTI";
    case 8: return "FS_STATUS_OP_DELETE";
    case 10: return "FS_STATUS_OP_MKDIR";
    case 12: return "FS_STATUS_OP_CALCSIZE";
    case 18: return "FS_STATUS_OP_SYNC_DELETE";
    case 19: return "FS_STATUS_OP_GET_MULTI_THREAD";
    case 20: return "FS_STATUS_OP_PUT_MULTI_THREAD";
    default: return operation >= 2 && operation <= 17 ? "" : "<unknown>";
  }
}

const char* statusStartEndName(int startEnd) {
  return startEnd == 0 ? "START" : startEnd == 1 ? "END" : "<unknown>";
}

constexpr int kStatusOpDelete = 8;
constexpr int kStatusStart = 0;
constexpr int kStatusEnd = 1;

// How many background operations the host has begun on this thread and not
// yet ended.
thread_local int tStatusDepth = 0;

// What a file result says when the user cancelled the login's password
// prompt; a bool result has no word for it.
template <class Result>
Result cancelledByUser(Result onFailure) {
  return onFailure;
}
template <>
int cancelledByUser<int>(int) {
  return host::kFileUserAbort;
}

// A session that cannot connect raises ConnectFailed: the host then gets
// `onFailure`, and the log has the reason already and this one line.
template <class Result, class Operation>
Result unlessConnectFailed(Result onFailure, Operation operation) {
  try {
    return operation();
  } catch (const ConnectFailed& failed) {
    if (failed.userCancelled()) {
      getLog().log("The login was cancelled");
      return cancelledByUser(onFailure);
    }
    getLog().log("Connection failed!");
    return onFailure;
  }
}

}  // namespace

int CMain::FsGetFile(const std::string& remote, const std::string& local, int flags,
                     const host::RemoteInfo* info) {
  if (refusePluginEntry(remote, "FsGetFile")) return host::kFileNotFound;
  return unlessConnectFailed<int>(host::kFileReadError, [&]() -> int {
    const SessionUse use = checkConnection(remote, true);
    if (use.remote().empty()) return host::kFileNotFound;  // a connection is not a file
    return download(use.session(), remote, use.remote(), local, flags, info);
  });
}

int CMain::download(FtpSession& session, const std::string& path, const std::string& remote, const std::string& local,
                    int flags, const host::RemoteInfo* info) {
  ListedEntries::Found listed;
  if (!mListed.find(path, listed) || listed.entry.mTime == host::kNoTime) return session.GetFile(remote, local, flags, info);
  host::RemoteInfo exact{};
  if (info != nullptr) exact = *info;
  const uint64_t hostTime = info != nullptr ? host::fromHostTime(host::fromFileTime(info->LastWriteTime)) : 0;
  // A record with a time of its own (not the one we listed) is the host's to give.
  const bool ours = hostTime == 0 || hostTime == host::kNoTime || hostTime == host::fromHostTime(listed.entry.mTime);
  if (!ours) return session.GetFile(remote, local, flags, info);
  exact.LastWriteTime = host::toFileTime(listed.entry.mTime);
  if (info == nullptr) {
    exact.SizeLow = static_cast<uint32_t>(listed.entry.mSize);
    exact.SizeHigh = static_cast<uint32_t>(listed.entry.mSize >> 32);
    exact.Attr = static_cast<int32_t>(listed.entry.mAttributes);
  }
  return session.GetFile(remote, local, flags, &exact, listed.entry.mTimeDetail == TimeDetail::kDay);
}

bool CMain::FsSetTime(const std::string& path, uint64_t writeTime) {
  if (refusePluginEntry(path, "FsSetTime")) return false;
  if (writeTime == 0 || writeTime == host::kNoTime) return false;
  return unlessConnectFailed<bool>(false, [&]() -> bool {
    const SessionUse use = checkConnection(path, true);
    if (use.remote().empty()) return false;
    return use.session().setModificationTime(use.remote(), host::fromHostTime(writeTime));
  });
}

int CMain::FsPutFile(const std::string& remote, const std::string& local, int flags) {
  if (refusePluginEntry(remote, "FsPutFile")) return host::kFileWriteError;
  return unlessConnectFailed<int>(host::kFileWriteError, [&]() -> int {
    const SessionUse use = checkConnection(remote, true);
    const std::string& path = use.remote();
    if (path.empty()) return host::kFileWriteError;
    // The host does not look itself: without overwrite or resume an existing
    // remote file must come back as 1 so the user is asked first.
    if ((flags & (host::kCopyOverwrite | host::kCopyResume)) == 0) {
      const FtpSession::Existence existence = use.session().fileExists(path);
      // A shorter remote file may be the part of an upload that broke off.
      if (existence == FtpSession::Existence::kExists)
        return use.session().uploadResumable(path, local) ? host::kFileExistsResumeAllowed : host::kFileExists;
      if (existence == FtpSession::Existence::kUnknown)
        getLog() << "FsPutFile: could not find out whether " << path << " exists; uploading" << endLog;
    }
    return use.session().PutFile(path, local, flags);
  });
}

bool CMain::FsMkDir(const std::string& path) {
  if (refusePluginEntry(path, "FsMkDir")) return false;
  return unlessConnectFailed<bool>(false, [&]() -> bool {
    const SessionUse use = checkConnection(path, false);
    getLog().debug(use.remote());
    if (use.remote().empty()) return false;
    return toldUnlessDone("create the folder", path, use.session(),
                          [&] { return use.session().makeDirectory(use.remote()); });
  });
}

bool CMain::FsRemoveDir(const std::string& path) {
  if (refusePluginEntry(path, "FsRemoveDir") || refusedInRootDelete(path, "FsRemoveDir")) return false;
  // The host has asked the user before it deletes an entry of the root.
  if (remotePathOf(path).empty() && !host_path_scheme::isRoot(path)) {
    if (mRootDeleteRunning) return deleteConnectionRecord(host_path_scheme::connectionName(path));
    getLog() << "FsRemoveDir: " << path << " is a connection; delete it from the plugin's root" << endLog;
    return false;
  }
  return unlessConnectFailed<bool>(false, [&]() -> bool {
    const SessionUse use = checkConnection(path, false);
    getLog().debug(use.remote());
    if (use.remote().empty()) return false;
    return toldUnlessDone("remove the folder", path, use.session(),
                          [&] { return use.session().removeDirectory(use.remote()); });
  });
}

bool CMain::FsDeleteFile(const std::string& path) {
  if (refusePluginEntry(path, "FsDeleteFile") || refusedInRootDelete(path, "FsDeleteFile")) return false;
  return unlessConnectFailed<bool>(false, [&]() -> bool {
    const SessionUse use = checkConnection(path, true);
    if (use.remote().empty()) return false;
    return toldUnlessDone("delete", path, use.session(), [&] { return use.session().deleteFile(use.remote()); });
  });
}

int CMain::FsRenMovFile(const std::string& oldPath, const std::string& newPath, bool move, bool overwrite,
                        const host::RemoteInfo* info) {
  if (refusePluginEntry(oldPath, "FsRenMovFile")) return host::kFileNotSupported;
  // A connection renamed in the root's panel (F2): its record gets the name.
  if (move && remotePathOf(oldPath).empty() && remotePathOf(newPath).empty() && !host_path_scheme::isRoot(oldPath) &&
      !host_path_scheme::isRoot(newPath))
    return renameConnectionRecord(host_path_scheme::connectionName(oldPath), host_path_scheme::connectionName(newPath));
  if (refusePluginEntry(newPath, "FsRenMovFile")) return host::kFileNotSupported;
  // Without the move flag the host asks for a copy (a server rename would
  // move the user's file away); between two connections a rename cannot
  // reach. Both go through a local file.
  if (!move || !sameConnection(oldPath, newPath)) {
    return unlessConnectFailed<int>(host::kFileWriteError,
                                    [&] { return copyThroughLocalFile(oldPath, newPath, move, overwrite, info); });
  }
  return unlessConnectFailed<int>(host::kFileWriteError, [&]() -> int {
    const SessionUse source = checkConnection(oldPath, true);
    const std::string& from = source.remote();
    const std::string to = remotePathOf(newPath);
    if (from.empty() || to.empty()) {
      getLog().log("A connection itself cannot be renamed here");
      return host::kFileNotSupported;
    }
    // 1 only for an existing target without overwrite: the host then asks
    // and calls again with the flag. Any other failure must not be 1, or the
    // host would ask for ever.
    FtpSession& session = source.session();
    if (!overwrite && session.fileExists(to) == FtpSession::Existence::kExists) return host::kFileExists;
    const int result = toldOnReconnectFailure(oldPath, session, [&] { return session.renameFile(from, to); });
    if (result != host::kFileOk) tellOperationFailure("rename", oldPath + " to " + newPath, session.lastResult());
    return result == host::kFileExists ? host::kFileWriteError : result;
  });
}

bool CMain::toldUnlessDone(const std::string& operation, const std::string& path, FtpSession& session,
                           const std::function<bool()>& work) {
  if (toldOnReconnectFailure(path, session, work)) return true;
  tellOperationFailure(operation, path, session.lastResult());
  return false;
}

void CMain::afterExport() {
  if (!onMainThread() && tStatusDepth == 0) endBackgroundOperation();
}

bool CMain::FsDisconnect(const std::string& path) {
  getLog() << "Disconnect Called: '" << path << "'" << endDisconnect;
  // The host names a path it was given with "CONNECT": a connection's
  // closes that connection's sessions, the plugin's root every one.
  disconnectSessions(host_path_scheme::isRoot(path) ? std::string() : host_path_scheme::connectionName(path));
  getLog().disconnect("Disconnect Done");
  return true;
}

void CMain::FsStatusInfo(const std::string& dir, int startEnd, int operation) {
  statusBracket(startEnd);
  if (host_path_scheme::isRoot(dir) && operation == kStatusOpDelete) mRootDeleteRunning = (startEnd == kStatusStart);
  if (startEnd == kStatusStart) host_operation::started();
  if (startEnd == kStatusEnd) host_operation::ended();
  if (!onMainThread()) {
    if (startEnd == kStatusStart) ++tStatusDepth;
    if (startEnd == kStatusEnd && tStatusDepth > 0 && --tStatusDepth == 0) endBackgroundOperation();
  }
  getLog() << "StatusInfo:" << dir << ":" << statusStartEndName(startEnd) << ":" << statusOperationName(operation)
           << endDebug;
}
