// The one dispatcher behind every export. Its operations bear the names of
// the exports they serve and expect one host call at a time (the export unit
// holds a process-wide lock around each).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "connections/CConnectionMetadataList.h"
#include "ftp/FtpSession.h"
#include "platform/host_abi.h"
#include "plugin/CLookup.h"
#include "base/CTCCallbacks.h"
#include "plugin/ConnectionsEditor.h"
#include "ui/confirmServerCertificate.h"
#include "base/DirEntry.h"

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
  // An open session is abandoned (neither closed nor destroyed): nothing
  // reaches the server at unload.
  ~CMain();
  CMain(const CMain&) = delete;
  CMain& operator=(const CMain&) = delete;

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
  void FsStatusInfo(const std::string& dir, int startEnd, int operation);
  // name may be changed: with -2 it holds the path the host goes to.
  int FsExecuteFile(void* window, std::string& name, const std::string& verb);

  // Makes sure the session belongs to the connection the path names and
  // returns the remote path (without trailing "/"). With
  // allowConnectionRoot false, a path naming only a connection returns ""
  // and connects nothing. Raises ConnectFailed.
  std::string checkConnection(const std::string& path, bool allowConnectionRoot);
  static bool sameConnection(const std::string& first, const std::string& second);

  // Read-only views for the dialogs and for tests.
  CConnectionMetadataList& connections() { return mConnections; }
  const std::string& connectionName() const { return mConnectionName; }
  const std::string& transferMode() const { return mTransferMode; }
  const std::string& globalConnectionsFile() const { return mXMLFilenameGlobal; }
  const std::string& userConnectionsFile() const { return mXMLFilenameUser; }
  bool hasSession() const { return mFTPConnection != nullptr; }

 private:
  void dropSession();
  void openConnectionsDialog(void* window);
  // Appends a file's records; a failure inside the reader is logged.
  void loadConnectionFile(const std::string& path);

  CConnectionMetadataList mConnections;
  std::unique_ptr<FtpSession> mFTPConnection;
  std::unique_ptr<CTCCallbacks> mCallbacks;
  std::string mConnectionName;
  std::string mTransferMode = "I";
  SharedDirEntryList mDirEntries;
  bool mSuppressListing = false;
  std::string mXMLFilenameGlobal;
  std::string mXMLFilenameUser;

  FtpSessionFactory mSessionFactory;
  ConnectionsEditor mEditor;
  bool mDefaultParamsLoaded = false;
};
