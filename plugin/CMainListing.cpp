// Directory enumeration: the plugin's root, a connection's directories and
// the "<change Root>" entry.
#include <memory>

#include "log/CTCLog.h"
#include "platform/last_error.h"
#include "plugin/CConnectionMetadataLookup.h"
#include "plugin/CDirectoryLookup.h"
#include "plugin/CMain.h"
#include "base/ConnectFailed.h"
#include "plugin/connection_file_locations.h"
#include "plugin/host_path_scheme.h"
#include "plugin/operation_failure.h"

namespace {

DirEntry changeRootEntry(uint64_t time) {
  DirEntry entry;
  entry.mAttributes = host::kAttrDirectory;
  entry.mMode = 0;
  entry.mTime = time;
  entry.mSize = 0;
  entry.mName = host_path_scheme::kChangeRoot;
  return entry;
}

CLookup* noHandle(uint32_t lastError) {
  host::setLastError(lastError);
  return nullptr;
}

}  // namespace

CLookup* CMain::FsFindFirst(const std::string& path, host::FindData& record) {
  getLog() << "FsFindFirst:" << path << endDebug;
  // The host lists a folder before it deletes it: a connection deleted at
  // the root must show it nothing to delete on the server.
  if (mRootDeleteRunning) {
    if (!host_path_scheme::isRoot(path))
      getLog() << "FsFindFirst: " << path << " not listed: a delete started at the plugin's root removes connections, "
               << "never files on a server" << endLog;
    return noHandle(host::kErrorNoMoreFiles);
  }

  try {
    std::unique_ptr<CLookup> handle;
    if (host_path_scheme::isRoot(path)) {
      getLog().debug("connections");
      // Only the main thread changes the records (the workers copy them).
      if (onMainThread()) {
        reloadChangedFile(mXMLFilenameGlobal, true);
        if (!connection_file_locations::sameFile(mXMLFilenameGlobal, mXMLFilenameUser))
          reloadChangedFile(mXMLFilenameUser, false);
      }
      // Always at least the plugin's entries: without them a new user could
      // never add a first connection. A quick connection is listed until
      // unload, so that the panel can go back to it.
      CConnectionMetadataList::Records records = mConnections.getConnections();
      {
        std::lock_guard<std::recursive_mutex> lock(mRecordsLock);
        for (CConnectionMetadata* quick : mQuickConnections.getConnections()) records.push_back(quick);
      }
      handle = std::make_unique<CConnectionMetadataLookup>(records, mStartTime);
    } else if (host_path_scheme::namesEntryAtRoot(path, CConnectionMetadataLookup::kEditorEntry) ||
               host_path_scheme::namesEntryAtRoot(path, CConnectionMetadataLookup::kQuickConnectEntry)) {
      // The plugin's own entries are files; listing one must not be taken
      // for a connection of that name (and drop the open session).
      getLog() << "FsFindFirst: " << path << " is an entry of the plugin's own, not a folder" << endDebug;
      return noHandle(host::kErrorNoMoreFiles);
    } else {
      const std::string rawRemote =
          host_path_scheme::toRemotePath(path.substr(host_path_scheme::connectionNameEnd(path)));
      // A recursive walk ("/A/<change Root>/") must find nothing there: the
      // entry only toggles the root, it holds no files.
      if (host_path_scheme::isUnderChangeRoot(rawRemote) && !host_path_scheme::isChangeRootEntry(rawRemote))
        return noHandle(host::kErrorNoMoreFiles);

      const SessionUse use = checkConnection(path, true);
      const std::string& remote = use.remote();
      FtpSession& session = use.session();
      // The main thread's last listing is kept for "open" on its entries; a
      // worker's walk lists into a list of its own.
      SharedDirEntryList entries = std::make_shared<DirEntryList>();
      if (onMainThread()) {
        mDirEntries = entries;
        mDirEntriesPath = host_path_scheme::withoutTrailingSeparators(path);
      }

      if (host_path_scheme::isChangeRootEntry(rawRemote)) {
        if (!session.hasRootOverride() && session.startFolder() == "/") {
          getLog().log("<change Root>: " + host_path_scheme::connectionName(path) +
                       " starts at the server's root \"/\" already; there is no other root to go to.");
          return noHandle(host::kErrorNoMoreFiles);
        }
        // The connection's paths now name other folders.
        mListed.forgetUnder(path.substr(0, host_path_scheme::connectionNameEnd(path)));
        if (session.hasRootOverride()) {
          session.clearRootOverride();
        } else {
          session.setRootOverride("/");
          getLog().log(
              "Now at the server's root \"/\"; open <change Root> again to go back to the start folder.");
        }
        return noHandle(host::kErrorMoreData);
      }

      // Only the panel shows the entry: a recursive copy or delete of the
      // connection ("/A/") would otherwise create or walk a folder of that name.
      if (remote.empty() && !host_path_scheme::endsWithSeparator(path)) entries->push_back(changeRootEntry(mStartTime));
      if (toldOnReconnectFailure(path, session, [&] { return session.getDirectoryList(remote, *entries); }) < 0) {
        // The host shows a failed listing as an empty folder unless told.
        const ExchangeResult& failed = session.lastResult();
        if (failed.why() != ExchangeResult::Why::kCancelled)
          logError("Cannot list " + path + ": " + operation_failure::reason(failed));
        tellOperationFailure("list", path, failed);
        return noHandle(host::kErrorSuccess);
      }
      mListed.remember(host_path_scheme::withoutTrailingSeparators(path), entries, session.lastListingCommand());
      if (entries->empty()) return noHandle(host::kErrorNoMoreFiles);
      handle = std::make_unique<CDirectoryLookup>(entries);
    }
    handle->fillFindData(record);
    host::setLastError(host::kErrorSuccess);
    return handle.release();
  } catch (const ConnectFailed&) {
    // The reason is already in the host log as an important error.
    getLog().log("Connection failed!");
  } catch (...) {
    getLog().log("Uncatched exception");
    logError("Cannot list " + path + ": internal error");
  }
  return noHandle(host::kErrorSuccess);
}

bool CMain::FsFindNext(CLookup* handle, host::FindData& record) {
  getLog().debug("FsFindNext");
  if (handle && handle->next()) {
    handle->fillFindData(record);
    return true;
  }
  host::setLastError(host::kErrorNoMoreFiles);
  return false;
}

int CMain::FsFindClose(CLookup* handle) {
  getLog().debug("FsFindClose");
  delete handle;
  return 0;
}
