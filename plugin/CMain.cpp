#include "plugin/CMain.h"
#include "plugin/host_operation.h"

#include <chrono>
#include <filesystem>
#include <system_error>
#include <utility>

#include "log/CTCLog.h"
#include "plugin/library_lifetime.h"
#include "base/ConnectFailed.h"
#include "connections/host_stored_passwords.h"
#include "plugin/connection_file_locations.h"
#include "plugin/connect_failure.h"
#include "ftp/connection_limit.h"
#include "ftp/login_asking_again.h"
#include "platform/host_path.h"
#include "plugin/host_path_scheme.h"
#include "platform/thread_end.h"
#include "plugin/operation_failure.h"
#include "listing/MonthTable.h"

namespace {

// One message per user action: at most one per export on the main thread,
// or per status bracket of the host around many exports.
thread_local bool tToldThisExport = false;
thread_local int tStatusBrackets = 0;

// The settings a login depends on. The name is part of it: a record renamed
// away leaves the session's name with no record.
std::string settingsOf(const CConnectionMetadata& record) {
  CConnectionMetadataList::Records one{const_cast<CConnectionMetadata*>(&record)};
  return CConnectionMetadataList::fingerprintOf(one);
}

// The system clock as a file time (100 ns units since 1601-01-01 UTC).
uint64_t fileTimeNow() {
  constexpr uint64_t kUnixEpochAsFileTime = 116444736000000000ull;
  const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
  return kUnixEpochAsFileTime +
         static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(sinceEpoch).count()) * 10;
}

bool changedOnDisk(const CConnectionMetadataList::FileState& state, const std::string& path) {
  std::error_code error;
  const bool exists = std::filesystem::exists(path, error);
  if (exists != state.existed) return true;
  return exists && std::filesystem::last_write_time(path, error) != state.modified;
}

}  // namespace

FtpSessionFactory processSessionFactory() {
  // Each session runs on a reactor of its own, made with the session: the
  // browsing and background sessions (and the keep-alive) run their
  // exchanges on different threads at once.
  // One question for every session of the process: what the user accepted
  // for a connection holds for its later sessions too.
  return [question = userCertificateQuestion()](CTCCallbacks* callbacks, CConnectionMetadata* connection) {
    return realSessionFactory(question)(callbacks, connection);
  };
}

CMain::CMain(int pluginNr, host::ProgressCallback progress, host::LogCallback log, host::RequestCallback request,
             FtpSessionFactory sessions, ConnectionsEditor editor)
    : mMainThread(std::this_thread::get_id()),
      mDirEntries(std::make_shared<DirEntryList>()),
      mStartTime(fileTimeNow()),
      mSessionFactory(std::move(sessions)),
      mEditor(std::move(editor)) {
  library_lifetime::startAce();
  // Without it the listing parser knows no month and drops every line.
  initMonthTable();
  mCallbacks = std::make_unique<CTCCallbacks>(pluginNr, progress, request);
  CTCLog::setHostCallback(log, pluginNr);
  getLog().connect("Init done!");
  mKeepAlive = std::make_unique<KeepAlive>(mSessions, keepAliveLimits(), mDeferredLog);
}

CMain::~CMain() {
  mKeepAlive.reset();
  // At unload nothing may go to the server (the host may be exiting), but
  // the sessions' memory (a TLS session is most of a megabyte) must go. The
  // reactor their sockets are registered with is shut down only after this.
  for (SessionEntryPtr& entry : mSessions.takeAll()) {
    if (entry->session) entry->session->abandon();
    destroySession(*entry);
  }
}

void CMain::loadConnectionFile(const std::string& path) {
  std::lock_guard<std::recursive_mutex> lock(mRecordsLock);
  try {
    mConnections.setXMLFilename(path);
    mConnections.loadConnections();
  } catch (...) {
    getLog().debug("CMain::FsSetDefaultParams() exceptionn caught while loading metadata");
  }
}

void CMain::FsSetDefaultParams() {
  getLog().debug("CMain::FsSetDefaultParams() called");
  // The Linux host calls this again later; a second load would list every
  // connection twice and write the copies back at the next save.
  if (mDefaultParamsLoaded) {
    getLog().debug("CMain::FsSetDefaultParams() connection files already loaded");
    return;
  }
  mDefaultParamsLoaded = true;

  const connection_file_locations::Location global = connection_file_locations::globalDirectory();
  const connection_file_locations::Location user = connection_file_locations::userDirectory();
  if (global.fromVariable)
    getLog() << "CMain::FsSetDefaultParams() lConnectionsGlobal: " << global.directory << endDebug;
  else
    getLog().debug("CMain::FsSetDefaultParams() exception caught reading env. vars.");
  if (user.fromVariable)
    getLog() << "CMain::FsSetDefaultParams() lConnectionsUser:   " << user.directory << endDebug;
  else
    getLog().debug("CMain::FsSetDefaultParams() exception caught reading env. vars.");

  if (!global.directory.empty()) {
    mXMLFilenameGlobal = connection_file_locations::filePath(global.directory);
    getLog() << "global conns: " << mXMLFilenameGlobal << endDebug;
    loadConnectionFile(mXMLFilenameGlobal);
  } else {
    getLog() << "environment variable " << connection_file_locations::kGlobalVariable << " is not set" << endDebug;
  }

  if (!user.directory.empty()) {
    mXMLFilenameUser = connection_file_locations::filePath(user.directory);
    getLog() << "user conns: " << mXMLFilenameUser << endDebug;
    // One file behind both paths is read once, or each of its connections
    // would be listed twice.
    if (connection_file_locations::sameFile(mXMLFilenameGlobal, mXMLFilenameUser))
      getLog().debug("CMain::FsSetDefaultParams() user file is the global file; read once");
    else
      loadConnectionFile(mXMLFilenameUser);
  } else {
    getLog() << "environment variable " << connection_file_locations::kUserVariable << " is not set" << endDebug;
  }
  getLog().debug("CMain::FsSetDefaultParams() done");
}

bool CMain::hasSession(const std::string& name) const {
  return name.empty() ? mSessions.browsingCount() > 0 : mSessions.browsing(name) != nullptr;
}

namespace {

// Closes the session once the keep-alive has let go of it. A worker's
// operation on it (a one-login server's browsing session) is not waited
// for: the host may be waiting for this thread to serve that worker. The
// entry is out of the table by now, so the session closes with its last
// reference, when that operation ends.
void closeEntry(SessionEntry& entry) {
  const SessionLock::Taken taken = entry.busy.lock(
      SessionLock::Holder::kOperation,
      [](SessionLock::Holder holder) { return holder == SessionLock::Holder::kBorrower; }, SessionUse::kPoll);
  if (taken != SessionLock::Taken::kTaken) return;
  if (entry.session) entry.session->disconnect();
  destroySession(entry);
  entry.busy.unlock();
}

}  // namespace

void CMain::dropSession(const std::string& name) {
  std::vector<SessionEntryPtr> closing;
  if (name.empty()) {
    for (const SessionEntryPtr& entry : mSessions.browsingSessions())
      if (SessionEntryPtr removed = mSessions.removeBrowsing(entry->name)) closing.push_back(removed);
  } else if (SessionEntryPtr removed = mSessions.removeBrowsing(name)) {
    closing.push_back(removed);
  }
  for (const SessionEntryPtr& entry : closing) closeEntry(*entry);
  if (name.empty() || name == mConnectionName) mConnectionName.clear();
}

const CConnectionMetadata* CMain::findRecord(const std::string& name) const {
  if (const CConnectionMetadata* saved = mConnections.findBySession(name)) return saved;
  return mQuickConnections.findBySession(name);
}

bool CMain::isStale(const SessionEntry& entry) const {
  const CConnectionMetadata* record = findRecord(entry.name);
  return !record || settingsOf(*record) != entry.settings;
}

void CMain::dropStaleSessions() {
  for (const SessionEntryPtr& entry : mSessions.browsingSessions()) {
    if (!isStale(*entry)) continue;
    getLog() << "CMain: the connection " << entry->name << " was changed; its session is closed" << endDebug;
    dropSession(entry->name);
  }
}

void CMain::reloadChangedFile(const std::string& path, bool global) {
  const CConnectionMetadataList::FileState* state = path.empty() ? nullptr : mConnections.fileState(path);
  if (!state || !changedOnDisk(*state, path)) return;
  std::lock_guard<std::recursive_mutex> lock(mRecordsLock);
  getLog() << "CMain: " << path << " changed on disk; reading it again" << endDebug;
  const CConnectionMetadataList::Records before = mConnections.getConnections();
  CConnectionMetadataList::Records others;
  for (CConnectionMetadata* record : before)
    if (record->getSourceFile() != path) others.push_back(record);
  mConnections.setConnections(others);
  loadConnectionFile(path);
  state = mConnections.fileState(path);
  if (state && !state->readable) {
    // A file that no longer reads keeps the records it had (and is not written).
    mConnections.setConnections(before);
    return;
  }
  if (!global) return;
  // The global file's records come first, as at start-up.
  CConnectionMetadataList::Records all = mConnections.getConnections();
  CConnectionMetadataList::Records ordered(all.begin() + static_cast<std::ptrdiff_t>(others.size()), all.end());
  ordered.insert(ordered.end(), others.begin(), others.end());
  mConnections.setConnections(ordered);
}

std::string CMain::remotePathOf(const std::string& path) {
  const size_t nameEnd = host_path_scheme::connectionNameEnd(path);
  return host_path_scheme::trimTrailingSlashes(host_path_scheme::toRemotePath(path.substr(nameEnd)));
}

SessionUse CMain::checkConnection(const std::string& path, bool allowConnectionRoot) {
  getLog() << "checkConnection:>" << path << "<" << endDebug;
  std::string remote = remotePathOf(path);
  // "/A" and "/A/" alike name only the connection.
  if (remote.empty() && !allowConnectionRoot) return SessionUse();
  const std::string name = host_path_scheme::connectionName(path);
  return onMainThread() ? browsingUse(name, std::move(remote)) : backgroundUse(name, std::move(remote), path);
}

void CMain::rememberAnsweredPassword(SessionEntry& entry) {
  // Also at the end of an operation that is raising: nothing may leave.
  try {
    const std::string answered = entry.session ? entry.session->answeredPassword() : std::string();
    if (answered.empty()) return;
    std::lock_guard<std::recursive_mutex> lock(mRecordsLock);
    mAnsweredPasswords[entry.name] = answered;
  } catch (...) {
  }
}

SessionUse CMain::holdSession(SessionEntryPtr entry, std::string remote) {
  const std::string name = entry->name;
  try {
    SessionUse use(std::move(entry), std::move(remote), [](SessionLock::Holder holder) {
      return holder == SessionLock::Holder::kBorrower;
    });
    // Held now: no other thread is inside the session.
    use.session().setOperation(host_operation::current());
    return use;
  } catch (const SessionUse::NotTaken& refused) {
    if (refused.why == SessionLock::Taken::kHeldByThisThread)
      logError("Cannot use " + name + ": an operation on it is still running on this thread");
    else
      logError("Cannot use " + name +
               " now: its server takes one login, and a background transfer is using it; try again when it has "
               "ended");
  }
  throw ConnectFailed();
}

std::string CMain::connectionHeldByThisThread() const {
  for (const SessionEntryPtr& entry : mSessions.browsingSessions())
    if (entry->busy.heldByThisThread()) return entry->name;
  for (const SessionEntryPtr& entry : mSessions.backgroundSessionsOf(thread_end::threadNumber()))
    if (entry->busy.heldByThisThread()) return entry->name;
  return std::string();
}

SessionEntryPtr CMain::openSession(const std::string& name, CConnectionMetadata* record, ExchangeResult* refusal) {
  const std::string unusable = record ? record->whyUnusable() : std::string();
  auto entry = std::make_shared<SessionEntry>();
  entry->name = name;
  if (record && unusable.empty() && mSessionFactory) entry->session = mSessionFactory(mCallbacks.get(), record);
  getLog() << "FsFindFirst.Connect.ConnectionName:" << name << endDebug;
  if (!record) logError("No connection is named '" + name + "'");
  if (!unusable.empty()) logError("The connection '" + name + "' cannot be opened: " + unusable);
  if (!record || !entry->session) throw ConnectFailed();
  entry->settings = settingsOf(*record);
  entry->keepAlive = record->getOptions().keepAlive;
  // Only the main thread may ask or tell the user anything.
  const bool interactive = onMainThread() && CTCCallbacks::mayPrompt();
  std::string notStored;
  if (!host_stored_passwords::loadInto(*record, interactive, &notStored)) {
    logError("Cannot log in to " + name + ": " + notStored);
    throw ConnectFailed();
  }
  using login_asking_again::Outcome;
  const Outcome login = login_asking_again::logIn(*entry->session, mCallbacks.get(), record->getUsername(),
                                                  record->getHost(), interactive);
  if (login == Outcome::kLoggedIn) return entry;
  // The user cancelled: nothing more to say.
  if (login == Outcome::kCancelled) throw ConnectFailed(true);
  if (refusal) *refusal = entry->session->lastResult();
  if (interactive)
    tellConnectFailure(connect_failure::message(record->getHost(), record->getPort(), entry->session->lastResult()));
  throw ConnectFailed();
}

void CMain::tellConnectFailure(const std::string& text) {
  if (text.empty() || tToldThisExport || !onMainThread() || !CTCCallbacks::mayPrompt()) return;
  tToldThisExport = true;
  std::string ignored;
  mCallbacks->request(host::kRequestMsgOk, "Kestrel", text, ignored);
}

SessionUse CMain::browsingUse(const std::string& name, std::string remote) {
  SessionEntryPtr entry = mSessions.browsing(name);
  if (entry && isStale(*entry)) {
    getLog() << "CMain: the connection " << name << " was changed; its session is closed" << endDebug;
    dropSession(name);
    entry.reset();
  }
  if (entry) {
    SessionUse use = holdSession(entry, std::move(remote));
    use.onRelease([this](SessionEntry& used) { rememberAnsweredPassword(used); });
    mConnectionName = name;
    mSessions.touch(*entry);
    return use;
  }
  mConnectionName.clear();
  // A copy of its own, as a background session has: a worker may run on
  // this session (a one-login server) while the main thread edits the list.
  std::unique_ptr<CConnectionMetadata> record;
  if (const CConnectionMetadata* listed = findRecord(name))
    record = std::make_unique<CConnectionMetadata>(*listed);
  entry = openSession(name, record.get());
  entry->ownRecord = std::move(record);
  rememberAnsweredPassword(*entry);
  SessionUse use = holdSession(entry, std::move(remote));
  use.onRelease([this](SessionEntry& used) { rememberAnsweredPassword(used); });
  for (const SessionEntryPtr& evicted : mSessions.addBrowsing(entry)) {
    getLog() << "CMain: more than " << SessionTable::kMaxBrowsingSessions << " connections open; closing "
             << evicted->name << ", unused longest" << endLog;
    closeEntry(*evicted);
  }
  mConnectionName = name;
  // The host offers Disconnect for the path it is told here.
  getLog().connectAt(std::string(host::kRootPath) + name, name);
  entry->session->setTransferType(mTransferMode);
  return use;
}

SessionUse CMain::backgroundUse(const std::string& name, std::string remote, const std::string& path) {
  const uint64_t thread = thread_end::threadNumber();
  if (mEnded) {
    logError("CMain: no background session for " + name + ": the plugin is being unloaded");
    throw ConnectFailed();
  }
  if (SessionEntryPtr entry = mSessions.background(thread, name)) {
    mSessions.touch(*entry);
    return holdSession(entry, std::move(remote));
  }
  // A copy, taken under the lock the main thread holds while it changes
  // the records: this session reads it while the main thread goes on.
  std::unique_ptr<CConnectionMetadata> record;
  std::string mode;
  {
    std::lock_guard<std::recursive_mutex> lock(mRecordsLock);
    if (const CConnectionMetadata* listed = findRecord(name))
      record = std::make_unique<CConnectionMetadata>(*listed);
    auto answered = mAnsweredPasswords.find(name);
    // Typed on the main thread: at a prompt, or again after the server
    // refused the stored one.
    if (record && answered != mAnsweredPasswords.end()) record->setPassword(answered->second);
    mode = mTransferMode;
  }
  getLog() << "CMain: a background session for " << name << endLog;
  SessionEntryPtr entry;
  ExchangeResult refusal;
  try {
    entry = openSession(name, record.get(), &refusal);
  } catch (const ConnectFailed& failed) {
    if (failed.userCancelled() || !connection_limit::refusedForLimit(refusal)) throw;
    return borrowBrowsingSession(name, std::move(remote), path);
  }
  entry->ownRecord = std::move(record);
  entry->session->setTransferType(mode);
  thread_end::watchThisThread();
  mSessions.addBackground(thread, entry);
  // An unload that began meanwhile did not see this session in the table.
  if (mEnded) endOperation(*entry, EndReason::kUnload);
  return holdSession(entry, std::move(remote));
}

void CMain::tellOperationFailure(const std::string& operation, const std::string& path,
                                 const ExchangeResult& result) {
  if (!onMainThread()) return;
  const CConnectionMetadata* record = mConnections.findBySession(host_path_scheme::connectionName(path));
  if (!record) return;
  tellConnectFailure(operation_failure::message(operation, path, record->getHost(), record->getPort(), result));
}

void CMain::tellReconnectFailure(const std::string& path, const ExchangeResult& result) {
  if (!onMainThread()) return;
  const CConnectionMetadata* record = mConnections.findBySession(host_path_scheme::connectionName(path));
  if (record) tellConnectFailure(connect_failure::message(record->getHost(), record->getPort(), result));
}

void CMain::newUserAction() {
  if (tStatusBrackets == 0) tToldThisExport = false;
}

void CMain::statusBracket(int startEnd) {
  if (!onMainThread()) return;
  if (startEnd == 0) {
    if (tStatusBrackets++ == 0) tToldThisExport = false;
  } else if (startEnd == 1 && tStatusBrackets > 0) {
    --tStatusBrackets;
  }
}

void CMain::endBackgroundOperation() { closeBackgroundSessions(thread_end::threadNumber()); }

void CMain::closeBackgroundSessions(uint64_t thread) {
  for (const SessionEntryPtr& entry : mSessions.takeBackground(thread)) {
    getLog() << "CMain: the background session for " << entry->name << " is closed" << endLog;
    closeEntry(*entry);
  }
}

void CMain::threadEnded(uint64_t thread) {
  // No export runs on an ending thread: its sessions are nobody's.
  CTCLog threadLog;
  setThreadLog(&threadLog);
  closeBackgroundSessions(thread);
  setThreadLog(nullptr);
}

void CMain::endBackgroundOperations(EndReason why) {
  for (const SessionEntryPtr& entry : mSessions.backgroundSessions()) endOperation(*entry, why);
}

void CMain::endEverything() {
  mEnded = true;
  endBackgroundOperations(EndReason::kUnload);
  // A keep-alive waiting for a silent server lets go at once.
  for (const SessionEntryPtr& entry : mSessions.browsingSessions()) endOperation(*entry, EndReason::kUnload);
}

bool CMain::sameConnection(const std::string& first, const std::string& second) {
  return host_path_scheme::connectionName(first) == host_path_scheme::connectionName(second);
}
