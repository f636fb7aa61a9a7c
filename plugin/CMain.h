// The one dispatcher behind every export. Its operations bear the names of
// the exports they serve. The thread that built it (the host's main thread,
// which called FsInit) browses on a session per connection; an operation on
// any other thread runs on a background session of its own (SessionTable),
// so the two never wait for each other's exchanges.
#pragma once

#include <atomic>
#include <functional>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <memory>
#include <string>

#include "connections/CConnectionMetadataList.h"
#include "ftp/FtpSession.h"
#include "platform/host_abi.h"
#include "plugin/CLookup.h"
#include "base/CTCCallbacks.h"
#include "plugin/ConnectionsEditor.h"
#include "plugin/DeferredLog.h"
#include "plugin/KeepAlive.h"
#include "plugin/ListedEntries.h"
#include "plugin/SessionTable.h"
#include "plugin/SessionUse.h"
#include "plugin/certificate_question.h"
#include "base/DirEntry.h"
#include "base/ConnectFailed.h"

// The real sessions, each handed the process's one reactor and the
// certificate dialog.
FtpSessionFactory processSessionFactory();

class CMain {
 public:
  // Stores the callbacks (the process log receives the log callback) and
  // writes "Init done!" as a connect message. The factory creates every
  // session; the editor runs behind "open" on "Connections".
  CMain(int pluginNr, host::ProgressCallback progress, host::LogCallback log, host::RequestCallback request,
        FtpSessionFactory sessions = processSessionFactory(),
        ConnectionsEditor editor = defaultConnectionsEditor());
  // Open sessions are abandoned (neither closed nor destroyed): nothing
  // reaches the server at unload.
  ~CMain();
  CMain(const CMain&) = delete;
  CMain& operator=(const CMain&) = delete;

  // After each export: a worker's export outside the status notifications
  // of a background operation leaves no background session behind.
  void afterExport();
  // Before each export: a new user action, which may show a message again,
  // unless the export is one of many inside the host's status bracket
  // (FsStatusInfo start and end), which is one action as the user sees it.
  static void newUserAction();

  // Hands the keep-alive's waiting log lines to this thread's log.
  void passOnDeferredLog() { mDeferredLog.passOn(getLog()); }

  // Loads both connection files, the first time only.
  void FsSetDefaultParams();

  // The returned handle belongs to the caller until FsFindClose; null means
  // none, with the thread's last error set (18 empty, 234 root toggled,
  // 0 failure).
  CLookup* FsFindFirst(const std::string& path, host::FindData& record);
  bool FsFindNext(CLookup* handle, host::FindData& record);
  int FsFindClose(CLookup* handle);

  int FsGetFile(const std::string& remote, const std::string& local, int flags, const host::RemoteInfo* info);
  int FsPutFile(const std::string& remote, const std::string& local, int flags);
  bool FsMkDir(const std::string& path);
  bool FsRemoveDir(const std::string& path);
  bool FsDeleteFile(const std::string& path);
  int FsRenMovFile(const std::string& oldPath, const std::string& newPath, bool move, bool overwrite,
                   const host::RemoteInfo* info);
  bool FsDisconnect(const std::string& path);
  // The end of an operation on a worker thread closes that thread's
  // background sessions.
  void FsStatusInfo(const std::string& dir, int startEnd, int operation);

  // Called on a worker thread that is ending: closes its background
  // sessions, left open when the host never said its operation ended.
  void threadEnded(uint64_t thread);
  // From the unloading thread, while other threads may still run exports:
  // every running operation ends as a broken one within moments, and no
  // background session opens any more. The dispatcher may be destroyed
  // once those exports have returned.
  void endEverything();
  // name may be changed: with -2 it holds the path the host goes to.
  int FsExecuteFile(void* window, std::string& name, const std::string& verb);
  // The server's time of the file (UTC file time, as the host gives it).
  bool FsSetTime(const std::string& path, uint64_t writeTime);
  // The entry from the last listing of its folder, for the content fields.
  bool listedEntry(const std::string& path, ListedEntries::Found& found) const { return mListed.find(path, found); }

  // The session of the connection the path names, for this thread (see
  // above), logged in, with the remote path (without trailing "/"). With
  // allowConnectionRoot false, a path naming only a connection gives no
  // session and a remote path of "", and connects nothing. Raises
  // ConnectFailed.
  SessionUse checkConnection(const std::string& path, bool allowConnectionRoot);
  static bool sameConnection(const std::string& first, const std::string& second);
  // The remote path a host path names (as checkConnection gives it), without
  // connecting.
  static std::string remotePathOf(const std::string& path);

  // Read-only views for the dialogs and for tests.
  CConnectionMetadataList& connections() { return mConnections; }
  // The connections Quick connect made in this run; never saved.
  const CConnectionMetadataList& quickConnections() const { return mQuickConnections; }
  // The connection the main thread used last ("" after a failure).
  const std::string& connectionName() const { return mConnectionName; }
  const std::string& transferMode() const { return mTransferMode; }
  const std::string& globalConnectionsFile() const { return mXMLFilenameGlobal; }
  const std::string& userConnectionsFile() const { return mXMLFilenameUser; }
  // Whether a browsing session is open for the connection ("" any).
  bool hasSession(const std::string& name = std::string()) const;
  size_t browsingSessions() const { return mSessions.browsingCount(); }
  // The connection whose session an operation on this thread holds ("" none):
  // an export called from inside a host callback names it.
  std::string connectionHeldByThisThread() const;

 private:
  bool onMainThread() const { return std::this_thread::get_id() == mMainThread; }
  SessionUse browsingUse(const std::string& name, std::string remote);
  // `path` is the host's, for the progress reports of a wait.
  SessionUse backgroundUse(const std::string& name, std::string remote, const std::string& path);
  // Takes the entry's lock for an operation on the entry's own thread,
  // waiting for the keep-alive; raises ConnectFailed, with a line, when this
  // thread holds it already or a worker's operation runs on it.
  SessionUse holdSession(SessionEntryPtr entry, std::string remote);
  // A worker's operation on the browsing session of a server that refused
  // the worker's own login for too many connections (CMainOneLogin.cpp).
  // Raises ConnectFailed when there is none, the wait runs out or the user
  // cancels it.
  SessionUse borrowBrowsingSession(const std::string& name, std::string remote, const std::string& path);
  // Keeps the password the user typed for a browsing session (at its first
  // login or at a reconnect) for the background sessions of its connection.
  // On the main thread, holding the entry.
  void rememberAnsweredPassword(SessionEntry& entry);
  // A new session of the record, logged in; raises ConnectFailed. When the
  // login fails, `refusal` (if given) receives its last result.
  SessionEntryPtr openSession(const std::string& name, CConnectionMetadata* record,
                              ExchangeResult* refusal = nullptr);
  // Closes the browsing session of the connection ("" every one).
  void dropSession(const std::string& name);
  // Closes the sessions whose record was changed, replaced or removed since
  // they logged in; the next operation logs in with the new settings.
  void dropStaleSessions();
  bool isStale(const SessionEntry& entry) const;
  // The record a connection name stands for: a saved one, else one that
  // Quick connect made; null for none. The main thread, or mRecordsLock held.
  const CConnectionMetadata* findRecord(const std::string& name) const;
  // A copy (or a move between two connections) through a local file
  // (CMainCopy.cpp). Raises ConnectFailed.
  int copyThroughLocalFile(const std::string& oldPath, const std::string& newPath, bool move, bool overwrite,
                           const host::RemoteInfo* info);
  // A download of the host path: its time from our listing where the folder
  // was listed (the host's own record has lost precision), the server asked
  // where that listing gave the day alone.
  int download(FtpSession& session, const std::string& path, const std::string& remote, const std::string& local,
               int flags, const host::RemoteInfo* info);
  void endBackgroundOperation();
  void closeBackgroundSessions(uint64_t thread);
  // Ends what the worker threads' sessions are doing; they close when their
  // operation or thread ends.
  void endBackgroundOperations(EndReason why);
  // One message box through the host's request callback, the first time in
  // this user action only, and only where the user may be asked (the main
  // thread outside a host callback): a worker's failure is logged only.
  void tellConnectFailure(const std::string& text);
  // The box for an operation the server refused on an open connection.
  void tellOperationFailure(const std::string& operation, const std::string& path, const ExchangeResult& result);
  // `work` on the session; when the session's new login fails on the way
  // (the server went down, its certificate was declined), the user is told
  // before ConnectFailed goes on.
  template <class Work>
  auto toldOnReconnectFailure(const std::string& path, FtpSession& session, Work work) -> decltype(work()) {
    try {
      return work();
    } catch (const ConnectFailed& failed) {
      if (!failed.userCancelled()) tellReconnectFailure(path, session.lastResult());
      throw;
    }
  }
  void tellReconnectFailure(const std::string& path, const ExchangeResult& result);
  // A delete, mkdir or rmdir on the session; the user is told when it fails.
  bool toldUnlessDone(const std::string& operation, const std::string& path, FtpSession& session,
                      const std::function<bool()>& work);
  // The host's status bracket on the main thread (0 start, 1 end).
  void statusBracket(int startEnd);
  // Reads a connection file again when it changed on disk since it was read.
  void reloadChangedFile(const std::string& path, bool global);
  // With `selected`, the editor opens on that connection.
  void openConnectionsDialog(void* window, const std::string& selected = std::string());
  // The verbs of FsExecuteFile (one table in CMainExecute.cpp); `argument`
  // is the verb's text after its first blank.
  int executeOpen(void* window, std::string& name, const std::string& argument);
  int executeProperties(void* window, std::string& name, const std::string& argument);
  int executeChmod(void* window, std::string& name, const std::string& argument);
  int executeMode(void* window, std::string& name, const std::string& argument);
  int executeQuote(void* window, std::string& name, const std::string& argument);
  // "open" on "Quick connect" (CMainQuickConnect.cpp): asks for an address
  // and a password and makes a connection of them, kept in memory only;
  // -2 with the address's folder in name, 0 when the user cancelled, 1
  // when it cannot be made.
  int quickConnect(std::string& name);
  // "show" on a connection: its settings and options as log lines, never a
  // password.
  int executeShow(void* window, std::string& name, const std::string& argument);
  // "open" on a symbolic link: -2 with the link's directory in name, -1
  // when it leads to a file, 1 when it cannot be followed.
  int openLink(std::string& name);
  // The entry the path names in the last listing, if that listing was of
  // the path's folder.
  const DirEntry* listedEntry(const std::string& path) const;
  // Appends a file's records; a failure inside the reader is logged.
  void loadConnectionFile(const std::string& path);

  // The connections at the root as entries (CMainRootEntries.cpp). A delete
  // the host started at the root removes the record and saves the files; a
  // rename gives it a new name under the editor's rules. Both refuse, with
  // a line, a global record the user may not write. Main thread.
  bool deleteConnectionRecord(const std::string& name);
  int renameConnectionRecord(const std::string& oldName, const std::string& newName);
  // What follows a record's removal or rename once the files hold it: its
  // sessions close (the next use logs in under the new name), and what the
  // plugin keeps per name goes with it. The one place for anything else kept
  // under a record's name (a password in the host's store).
  void afterRecordRemoved(const std::string& name);
  void afterRecordRenamed(const std::string& oldName, const std::string& newName);
  // Ends what the sessions of the connection do now ("" every connection)
  // and closes them: the host's Disconnect.
  void disconnectSessions(const std::string& name);
  // Inside the host's bracket of a delete started at the plugin's root:
  // only connection records may go, nothing below a connection. Logs why
  // `operation` on `path` is refused then.
  bool refusedInRootDelete(const std::string& path, const char* operation) const;

  CConnectionMetadataList mConnections;
  // What Quick connect made: listed at the root after mConnections, written
  // to no file, gone with the dispatcher. Changed under mRecordsLock.
  CConnectionMetadataList mQuickConnections;
  // Held by the main thread while it changes mConnections, mTransferMode or
  // mAnsweredPasswords, and by a worker while it copies from them; never
  // across a dialog (the editor takes it only to read and to apply).
  mutable std::recursive_mutex mRecordsLock;
  // Per connection, the password typed at a browsing session's prompt (its
  // first login or a reconnect), for the background sessions (which never
  // ask), for the plugin's lifetime.
  std::map<std::string, std::string> mAnsweredPasswords;
  SessionTable mSessions;
  DeferredLog mDeferredLog;
  // Stopped first of all in the destructor.
  std::unique_ptr<KeepAlive> mKeepAlive;
  std::thread::id mMainThread;
  std::unique_ptr<CTCCallbacks> mCallbacks;
  std::string mConnectionName;
  std::string mTransferMode = "I";
  ListedEntries mListed;
  SharedDirEntryList mDirEntries;
  std::string mDirEntriesPath;  // the host path mDirEntries lists, without trailing separator
  // Between the host's start and end of a delete started at the root.
  std::atomic<bool> mRootDeleteRunning{false};
  // The date of the entries the plugin makes itself (the root's, "<change
  // Root>"): when it was started.
  uint64_t mStartTime = 0;
  std::atomic<bool> mEnded{false};  // the library is being unloaded
  std::string mXMLFilenameGlobal;
  std::string mXMLFilenameUser;

  FtpSessionFactory mSessionFactory;
  ConnectionsEditor mEditor;
  bool mDefaultParamsLoaded = false;
};
