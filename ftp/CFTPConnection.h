// One FTP session with one configured connection: turns the control
// channel's exchanges into the blocking operations of FtpSession.
//
// Owns its control channel (one per connection attempt) and the TLS context
// of the control and data connections. Reconnects by itself before an
// operation when the server has closed the connection (also an idle close
// that happened between two operations: what the server sent meanwhile is
// read before anything is sent).
//
// The road of a download and of a listing, from the export to the data
// channel, and who deletes what: docs/architecture.md.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ace/Connector.h"
#include "ace/INET_Addr.h"
#include "wire/ACE_SSL_SOCK_Connector2.h"
#include "ftp/CommandChannel.h"
#include "ftp/ExchangeResult.h"
#include "ftp/FeatureSet.h"
#include "ftp/FtpSession.h"
#include "ftp/OperationListing.h"
#include "ftp/RemoteName.h"
#include "ftp/ServerNameCodec.h"
#include "ftp/SessionSettings.h"

class DownloadTarget;

class CFTPConnection : public FtpSession {
 public:
  // No pointer is owned; all outlive the session. Every channel of the
  // session runs on `reactor`. `check` decides whether the server of each
  // TLS control connection is trusted.
  CFTPConnection(ACE_Reactor* reactor, CTCCallbacks* callbacks, CConnectionMetadata* connection,
                 ServerCertificateCheck check);
  // The same on a reactor the session owns.
  CFTPConnection(std::unique_ptr<ACE_Reactor> ownReactor, CTCCallbacks* callbacks, CConnectionMetadata* connection,
                 ServerCertificateCheck check);
  ~CFTPConnection() override;

  int connect() override;
  int disconnect() override;
  void abandon() override;
  void endFromOutside(EndReason why) override;
  int getDirectoryList(const std::string& path, DirEntryList& list) override;
  int GetFile(const std::string& remote, const std::string& local, int flags,
              const host::RemoteInfo* info, bool askServerTime = false) override;
  bool setModificationTime(const std::string& path, uint64_t utc) override;
  std::string lastListingCommand() const override;
  int PutFile(const std::string& remote, const std::string& local, int flags) override;
  bool makeDirectory(const std::string& path) override;
  bool removeDirectory(const std::string& path) override;
  bool deleteFile(const std::string& path) override;
  int renameFile(const std::string& from, const std::string& to) override;
  bool site(const std::string& command, const std::string& path) override;
  void setTransferType(const std::string& type) override;
  bool quote(const std::string& command) override;
  DirectoryTarget resolveDirectory(const std::string& path, std::string& resolved) override;
  Existence fileExists(const std::string& path) override;
  void setOperation(uint64_t operation) override { mOperationListing.setOperation(operation); }
  bool uploadResumable(const std::string& remote, const std::string& local) override;

  const ExchangeResult& lastResult() const override { return mLastResult; }
  std::string answeredPassword() const override { return mAnsweredPassword; }
  bool keepAlive(const std::string& command) override;
  bool passwordRefused() const override { return mPasswordRefused; }
  void usePassword(const std::string& password) override {
    mAnsweredPassword = password;
    mPasswordOverride = true;
  }
  void quit() override;
  std::string startFolder() const override { return mPwdPath; }
  bool hasRootOverride() const override { return mBaseOverride != nullptr; }
  void setRootOverride(const std::string& path) override { mBaseOverride = std::make_unique<std::string>(path); }
  void clearRootOverride() override { mBaseOverride.reset(); }

  // Runs the reactor until the current exchange of the channel has ended;
  // its result, which lastResult() does not keep.
  ExchangeResult run_reactor_event_loop();

  // The base joined with a relative path: "base/path", without a doubled
  // "/", and "/" for an empty result.
  static std::string joinPath(const std::string& base, const std::string& relative);

  // The directory the server named at login ("PWD").
  const std::string& pwdPath() const { return mPwdPath; }
  // What the server listed in its answer to "FEAT" at the last login.
  const FeatureSet& features() const { return mFeatures; }

  ACE_Reactor* reactor() const { return mReactor; }

  // How the session's data connections are made from its next connect on,
  // in place of what the connection record says.
  void setDataConnection(const DataConnectionOptions& options) {
    mDataConnection = std::make_unique<DataConnectionOptions>(options);
  }
  // Every later connection of the session goes through `proxy` (kNone:
  // straight to the server) instead of the proxy the record names. Takes
  // effect at the next connect.
  void useProxy(const ProxySettings& proxy) { mProxyOverride = std::make_unique<ProxySettings>(proxy); }


 private:
  // Reconnects when needed; raises ConnectFailed when that fails.
  // Reconnects when the control connection has closed; with
  // `forDataConnection`, also when a protected data connection could not
  // resume the control connection's TLS session (no unused ticket left).
  void ensureConnected(bool forDataConnection = false);
  const std::string& basePath() const { return mBaseOverride ? *mBaseOverride : mPwdPath; }
  // "CWD" to the directory; false (logged) when refused or the exchange failed.
  bool setCurrentDirectory(const std::string& directory);
  // "CWD" to the directory of `name`, whose leaf then gets its server form.
  bool changeToParent(RemoteName& name);
  void releaseChannel();
  // argumentIsSafe(), and the refusal as the last result.
  bool safeArgument(const char* command, const std::string& argument);
  // The door of every operation on one remote name: the checked name, or
  // false with the refusal as the last result.
  bool checkedName(const char* command, const std::string& path, RemoteName& name);
  // A fresh control channel for `settings`, made mChannel.
  CommandChannel* newControlChannel(const SessionSettings& settings);
  // Connects a new control channel to the first address of the server's
  // name that answers (CFTPConnectionAddresses.cpp); false, reported and
  // with mLastResult set, when none did.
  bool reachServer(const SessionSettings& settings);
  // Runs the exchange a channel command has begun (`started`: the command
  // went out; otherwise the command's refusal is the result) and keeps its
  // result as lastResult().
  ExchangeResult exchange(bool started);
  // After a login: asks the server what it offers ("FEAT") and chooses the
  // commands of the session from it (CFTPConnectionFeatures.cpp). False when
  // the connection was lost meanwhile.
  bool negotiateFeatures();
  // Lists the directory the server is in, with MLSD while the server offers
  // it and it works, with LIST otherwise. The channel's result tells.
  // The names are given to the host in its form (mNames).
  bool listCurrentDirectory(DirEntryList& list);
  // listCurrentDirectory(), kept for the rest of the operation.
  bool listAndKeep(DirEntryList& list);
  // What a listing of this operation says of `name` in the directory the
  // server is in.
  OperationListing::Answer keptEntry(const RemoteName& name, DirEntry& entry) const {
    return mOperationListing.find(mCurrentDirectory, name.leaf(), entry);
  }
  // The session changed (or may have changed) what `path` (relative to the
  // base) names.
  void touchedPath(const std::string& path);
  // "TYPE I" unless it is in force already.
  bool binaryTypeInForce();
  bool listWithBestCommand(DirEntryList& list);
  // The session lists with MLSD: chosen for the connection, or offered by
  // the server and not failed yet.
  bool usesMachineListing() const;
  // LIST, with "-a" while the connection asks for hidden entries and the
  // server has not shown that it cannot take it.
  bool listWithList(DirEntryList& list);
  // "LIST -a" is given up for the session (logged with `reason`); the
  // entries it added after `before` go, and plain LIST lists instead.
  bool giveUpListAll(const std::string& reason, DirEntryList& list, size_t before);
  // The connection's commands after login, each reply logged; a refused
  // command changes nothing. False when the connection was lost.
  bool sendPostLoginCommands(const std::vector<std::string>& commands);
  // ---- transfers (CFTPConnectionTransfers.cpp)
  // Where a download continues: the size of the local file when the host
  // asked to resume it (a regular file, not empty, shorter than the listed
  // size where one is known, in binary mode), else 0.
  uint64_t resumeOffset(const std::string& local, int flags, const host::RemoteInfo* info) const;
  // Where an upload continues: the remote file's size when the host asked
  // to resume it and the remote file is shorter than the local one, else 0.
  uint64_t uploadOffset(const RemoteName& name, const std::string& local, int flags);
  // The answer for a local file that is there already: 7 (resume allowed)
  // for a shorter regular file of a binary download, 1 otherwise.
  int existingLocalFile(const std::string& local, const host::RemoteInfo* info) const;
  bool binaryTransfers() const { return mTransferType != "A"; }
  // A transfer that failed with host result `result` in `exchange` broke off
  // on the way (the data or control connection, the stall limit) rather than
  // being refused, failing locally or cancelled: it may be continued.
  bool brokeOff(int result, const ExchangeResult& exchange) const;
  // Before the `attempt`-th continuation (1-based) of a transfer: logs it,
  // pauses, lets the user cancel (`result` 5 then) and reconnects when the
  // connection is gone; a refused reconnect takes the next attempt's pause
  // and tries again (`attempt` then grows). False when the transfer must end
  // with `result`.
  bool prepareRetry(int& attempt, const std::string& what, const std::string& source, const std::string& target,
                    uint64_t safeBytes, uint64_t total, int& result);
  // Waits `pause`, asking the host for its Cancel every tenth of a second
  // (and once when the pause is 0); true when the user cancelled.
  bool pauseBeforeRetry(const ACE_Time_Value& pause, const std::string& source, const std::string& target,
                        int percent);
  // "SIZE" of a file in the current directory, in binary mode.
  bool remoteSize(const RemoteName& name, uint64_t& size);
  // `serverTime` receives the file's MDTM where it was read (0 if not).
  int downloadAttempts(RemoteName& name, DownloadTarget& target, const host::RemoteInfo* info, uint64_t offset,
                       uint64_t& serverTime);
  // Before a continuation: the server's file is still the one the first
  // attempt read (its SIZE against the size learnt, its MDTM against
  // `serverTime`); one that changed starts again at byte 0 (`offset` 0,
  // the new time in `serverTime`). False (reported) when it cannot go on.
  bool sameRemoteFile(const RemoteName& name, DownloadTarget& target, uint64_t& offset, uint64_t& serverTime);
  // ---- kept downloads (CFTPConnectionKeptParts.cpp)
  // Before the first attempt of a replacing download, in the file's folder:
  // describes the download for a record where it could be continued later
  // (`serverTime` read), and takes up what an earlier download kept of the
  // same file when its record proves it is the file the server has now;
  // removes what it cannot continue. Returns the offset to continue from.
  uint64_t takeUpKeptPart(const RemoteName& name, DownloadTarget& target, uint64_t offset, uint64_t serverTime);
  // After a failed download: keeps its bytes with their record when it broke
  // off for good or was ended from outside, with an important line.
  void keepPartForLater(DownloadTarget& target, int result, uint64_t serverTime);
  // The time the host's record gives, or 0 where it gives none: the one
  // place that decides whether the server's MDTM is needed for a download.
  static uint64_t recordTime(const host::RemoteInfo* info);
  // "MDTM" of a file in the current directory, where FEAT lists it.
  bool remoteTime(const RemoteName& name, uint64_t& time);
  // A confirmed download waiting for the server's SIZE: asks it and puts
  // the file in place when they agree; false (with an error line) when not.
  bool settledBySize(const RemoteName& name, DownloadTarget& target);
  // ---- uploads (CFTPConnectionUploads.cpp)
  // What the listing of its directory shows under an upload's target name;
  // the mode of a plain file comes from MLST where the session lists with
  // MLSD (a machine listing without UNIX.mode has none of its own).
  struct ListedTarget {
    enum class Kind { kMissing, kPlainFile, kOther, kUnknown };
    Kind kind = Kind::kUnknown;  // kOther: a link, a folder
    uint32_t mode = 0;           // permission bits
    bool modeKnown = false;      // the server listed them (not made up from "perm")
  };
  ListedTarget listTarget(RemoteName& name);
  // Uploads under the target's own name. `newFile`: nothing was there, so a
  // cancel removes what the upload left; otherwise (and after a failure) it
  // stays, with a line naming it as partial.
  int uploadInPlace(RemoteName& name, const std::string& local, uint64_t offset, bool newFile);
  // Replaces an existing plain file: the upload goes to a new name beside
  // it, which is renamed over the target only once the server confirmed it
  // whole; a failed one is removed and the target stays as it was.
  int uploadBeside(RemoteName& name, const std::string& local, const ListedTarget& listed);
  // DELE on the connection as it is (no new login for it): false when the
  // connection is gone or the server refused.
  bool removeLeftOver(RemoteName& name);
  // "SITE CHMOD": the replaced file's listed mode on the new one.
  void restoreMode(const RemoteName& name, uint32_t mode);
  // The upload with its continuations; `stored` becomes true once any
  // attempt began (the server may hold some of the file).
  int uploadAttempts(RemoteName& name, const std::string& local, uint64_t offset, bool& stored);
  // One upload; `sent` receives its exchange's result (a local-file failure
  // when the file cannot be read, and nothing was sent).
  int uploadOnce(const RemoteName& name, const std::string& local, uint64_t offset, ExchangeResult& sent);
  // After the server confirmed an upload, in binary mode: whether the
  // server's size equals the local file's, asked with SIZE where FEAT lists
  // it. `joined` (resumed, continued or appended): SIZE in any case, else
  // MLST; without either, a line says it could not be checked. False, with
  // an error line, on a mismatch.
  bool uploadArrivedWhole(const RemoteName& name, const std::string& local, bool joined);
  // The "size" fact of "MLST".
  bool factSize(const RemoteName& name, uint64_t& size);
  // The downloaded file gets the server's time: the host's record, else
  // (or also, with `askServerTime`: a listed day without a time) `serverTime`
  // (an MDTM read already), else MDTM.
  void keepDownloadTime(const RemoteName& name, const std::string& local, const host::RemoteInfo* info,
                        uint64_t serverTime, bool askServerTime);
  // The uploaded file gets the local file's time with MFMT, where offered.
  void keepUploadTime(const std::string& name, const std::string& local);
  // The 100 % report of a transfer the server has confirmed.
  void reportConfirmed(const std::string& source, const std::string& target);

  // First, so that it outlives every handler of the session registered on it.
  std::unique_ptr<ACE_Reactor> mOwnReactor;
  ACE_Reactor* mReactor;
  CConnectionMetadata* mConnection;
  CTCCallbacks* mCallbacks;
  ServerCertificateCheck mCertificateCheck;
  std::unique_ptr<CommandChannel> mChannel;
  ACE_Connector<CommandChannel, ACE_SSL_SOCK_Connector2> mConnector;
  ACE_INET_Addr mServerAddr;
  std::unique_ptr<ProxySettings> mProxyOverride;
  std::unique_ptr<std::string> mBaseOverride;
  std::string mPwdPath;
  // The password the user typed at the prompt, kept in memory for the
  // session's later logins (a reconnect must not ask again); never stored.
  std::string mAnsweredPassword;
  bool mPasswordOverride = false;  // mAnsweredPassword goes before the record's
  bool mPasswordRefused = false;
  std::unique_ptr<ACE_SSL_Context> mControlContext;
  std::string mCurrentDirectory;
  // The server answered 250 to "CWD mCurrentDirectory" on the current control
  // connection and nothing since can have moved it there: a "CWD" to the same
  // directory would change nothing and is skipped. Cleared by a new
  // connection, a refused or failed "CWD", and a rename (which may move the
  // directory the server is in).
  bool mDirectoryConfirmed = false;
  OperationListing mOperationListing;
  std::string mTransferType;  // the last type the dispatcher asked for
  std::string mTypeInForce;   // the last type the server took on this connection
  ExchangeResult mLastResult;
  // Set by another thread; read by this session's channel and operations.
  EndRequest mEndRequest;
  FeatureSet mFeatures;
  // Names between the server's form and the host's; kept across logins, so
  // a name once shown with "?" is refused also after a reconnect.
  ServerNameCodec mNames;
  // An MLSD listing failed once: this session lists with LIST from then on,
  // across its later logins too.
  bool mMachineListingFailed = false;
  // Set by setDataConnection(); none: the record's.
  std::unique_ptr<DataConnectionOptions> mDataConnection;
  // Automatic data connections went active once: the rest of the session
  // (its later logins too) stays active.
  bool mActiveFromNowOn = false;
  // The record's settings, with the data connections set here.
  SessionSettings currentSettings() const;
  ListingSettings mListing;  // as the record said at the last login
  // "LIST -a" was refused or misread: plain LIST for the rest of the
  // session. An empty answer to it is checked with plain LIST only once.
  bool mPlainListOnly = false;
  bool mEmptyListingChecked = false;
  // The server answered RNFR with 500 or 502: uploads over a file write it
  // in place for the rest of the session.
  bool mRenameRefused = false;
  // The server does not know SITE CHMOD: not asked again in this session.
  bool mChmodRefused = false;
  // ---- times (CFTPConnectionTimes.cpp)
  // Sets the time of `leaf` in the directory the server is in.
  bool sendModificationTime(const std::string& leaf, uint64_t utc);
  // "MDTM time file" the first time: the read-back tells how the server
  // reads the time it is given.
  bool learnMdtmTime(const std::string& leaf, uint64_t utc);
  void noWayToSetTimes();
  enum class TimeSetting { kUnknown, kMdtmUtc, kMdtmLocal, kNone };
  TimeSetting mTimeSetting = TimeSetting::kUnknown;  // for the whole session
  int64_t mMdtmShift = 0;  // what the server adds to the time it is given, for kMdtmLocal
  bool mNoWayToSetTimesSaid = false;
  std::string mLastListingCommand;
};
