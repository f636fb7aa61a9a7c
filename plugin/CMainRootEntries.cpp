// The connections at the plugin's root as entries of their own: deleting,
// renaming and disconnecting one.
#include "connections/connection_names.h"
#include "connections/connections_file_replace.h"
#include "log/CLog.h"
#include "log/CTCLog.h"
#include "plugin/CMain.h"
#include "plugin/host_path_scheme.h"

namespace {

// Why the record may not change, or "" when it may: a global record lives in
// a file the user may be unable to write.
std::string whyUnchangeable(const CConnectionMetadata& record, const std::string& globalPath) {
  if (!record.isGlobal()) return "";
  if (globalPath.empty()) return "it is a global connection, and there is no global connections file";
  if (!connections_file::mayWrite(globalPath)) return "it is a global connection, and you may not change " + globalPath;
  return "";
}

CConnectionMetadataList::Records without(const CConnectionMetadataList::Records& records,
                                         const CConnectionMetadata* gone) {
  CConnectionMetadataList::Records rest;
  for (CConnectionMetadata* record : records)
    if (record != gone) rest.push_back(record);
  return rest;
}

}  // namespace

bool CMain::refusedInRootDelete(const std::string& path, const char* operation) const {
  if (!mRootDeleteRunning || remotePathOf(path).empty()) return false;
  logError(std::string(operation) + ": " + path +
           " not deleted: a delete started at the plugin's root removes connections, never files on a server");
  return true;
}

bool CMain::deleteConnectionRecord(const std::string& name) {
  // Only the main thread changes the records (the workers copy them).
  if (!onMainThread()) {
    logError("Cannot delete the connection " + name + " during a background operation");
    return false;
  }
  {
    std::lock_guard<std::recursive_mutex> lock(mRecordsLock);
    CConnectionMetadata* record = mConnections.findBySession(name);
    CConnectionMetadata* quick = record ? nullptr : mQuickConnections.findBySession(name);
    if (quick) {
      // Kept in memory only: nothing to save.
      mQuickConnections.setConnections(without(mQuickConnections.getConnections(), quick));
    } else if (!record) {
      logError("Cannot delete the connection " + name + ": there is no connection of that name");
      return false;
    } else if (const std::string why = whyUnchangeable(*record, mXMLFilenameGlobal); !why.empty()) {
      logError("Cannot delete the connection " + name + ": " + why);
      return false;
    } else {
      const CConnectionMetadataList::Records before = mConnections.getConnections();
      mConnections.setConnections(without(before, record));
      // The save joins what another program wrote to the file meanwhile.
      if (!saveConnectionFiles(mConnections, mXMLFilenameGlobal, mXMLFilenameUser)) {
        mConnections.setConnections(before);
        logError("The connection " + name + " was not deleted: its connections file could not be written");
        return false;
      }
    }
  }
  // Closing a session waits for its keep-alive: not under the records lock.
  afterRecordRemoved(name);
  getLog().log("The connection " + name + " was deleted");
  return true;
}

int CMain::renameConnectionRecord(const std::string& oldName, const std::string& newName) {
  if (oldName == newName) return host::kFileOk;
  const std::string what = "Cannot rename the connection " + oldName + " to " + newName + ": ";
  if (!onMainThread()) {
    logError(what + "not during a background operation");
    return host::kFileNotSupported;
  }
  if (const std::string problem = connection_names::problemWith(newName); !problem.empty()) {
    logError(what + problem);
    return host::kFileWriteError;
  }
  {
    std::lock_guard<std::recursive_mutex> lock(mRecordsLock);
    CConnectionMetadata* record = mConnections.findBySession(oldName);
    CConnectionMetadata* quick = record ? nullptr : mQuickConnections.findBySession(oldName);
    // A second record of one name could never be opened.
    if (findRecord(newName)) {
      logError(what + "a connection of that name exists already");
      return host::kFileWriteError;
    }
    if (quick) {
      quick->setSession(newName);
    } else if (!record) {
      logError(what + "there is no connection of that name");
      return host::kFileNotFound;
    } else if (const std::string why = whyUnchangeable(*record, mXMLFilenameGlobal); !why.empty()) {
      logError(what + why);
      return host::kFileWriteError;
    } else {
      record->setSession(newName);
      if (!saveConnectionFiles(mConnections, mXMLFilenameGlobal, mXMLFilenameUser)) {
        record->setSession(oldName);
        logError(what + "its connections file could not be written");
        return host::kFileWriteError;
      }
    }
  }
  afterRecordRenamed(oldName, newName);
  getLog().log("The connection " + oldName + " is now named " + newName);
  return host::kFileOk;
}

void CMain::afterRecordRemoved(const std::string& name) {
  {
    std::lock_guard<std::recursive_mutex> lock(mRecordsLock);
    mAnsweredPasswords.erase(name);
  }
  disconnectSessions(name);
}

void CMain::afterRecordRenamed(const std::string& oldName, const std::string& newName) {
  {
    std::lock_guard<std::recursive_mutex> lock(mRecordsLock);
    auto answered = mAnsweredPasswords.find(oldName);
    if (answered != mAnsweredPasswords.end()) {
      mAnsweredPasswords[newName] = answered->second;
      mAnsweredPasswords.erase(answered);
    }
  }
  disconnectSessions(oldName);
}

void CMain::disconnectSessions(const std::string& name) {
  // A worker's transfer ends now rather than finishing against the user's
  // Disconnect; its thread closes its sessions.
  for (const SessionEntryPtr& entry : mSessions.backgroundSessions())
    if (name.empty() || entry->name == name) endOperation(*entry, EndReason::kDisconnect);
  // A keep-alive waiting for a silent server lets go of its session at once.
  for (const SessionEntryPtr& entry : mSessions.browsingSessions())
    if (name.empty() || entry->name == name) endOperation(*entry, EndReason::kDisconnect);
  dropSession(name);
}
