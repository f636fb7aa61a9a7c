#include "plugin/CMain.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "log/CTCLog.h"
#include "platform/process_reactor.h"
#include "plugin/library_lifetime.h"
#include "base/ConnectFailed.h"
#include "plugin/ConnectionFileLocations.h"
#include "plugin/HostPathScheme.h"
#include "transfer/MonthTable.h"

namespace {

// The settings a login depends on. The name is part of it: a record renamed
// away leaves the session's name with no record.
std::string settingsOf(const CConnectionMetadata& record) {
  CConnectionMetadataList::Records one{const_cast<CConnectionMetadata*>(&record)};
  return CConnectionMetadataList::fingerprintOf(one);
}

bool changedOnDisk(const CConnectionMetadataList::FileState& state, const std::string& path) {
  std::error_code error;
  const bool exists = std::filesystem::exists(path, error);
  if (exists != state.existed) return true;
  return exists && std::filesystem::last_write_time(path, error) != state.modified;
}

}  // namespace

FtpSessionFactory processSessionFactory() {
  // The reactor is asked for when a session is made: ACE starts (and, on
  // Windows, replaces the process's reactor) in CMain's constructor, after a
  // default argument has been evaluated.
  // One question for every session of the process: what the user accepted
  // for a connection holds for its later sessions too.
  return [question = userCertificateQuestion()](CTCCallbacks* callbacks, CConnectionMetadata* connection) {
    return realSessionFactory(question, process_reactor::reactor())(callbacks, connection);
  };
}

CMain::CMain(int pluginNr, host::ProgressCallback progress, host::LogCallback log, host::RequestCallback request,
             FtpSessionFactory sessions, ConnectionsEditor editor)
    : mDirEntries(std::make_shared<DirEntryList>()),
      mSessionFactory(std::move(sessions)),
      mEditor(std::move(editor)) {
  lifetime::startAce();
  // Without it the listing parser knows no month and drops every line.
  initMonthTable();
  mCallbacks = std::make_unique<CTCCallbacks>(pluginNr, progress, request);
  CTCLog::setHostCallback(log, pluginNr);
  getLog().connect("Init done!");
}

CMain::~CMain() {
  // At unload nothing may go to the server (the host may be exiting), but
  // the session's memory (a TLS session is most of a megabyte) must go. The
  // reactor its sockets are registered with is shut down only after this.
  if (mFTPConnection) mFTPConnection->abandon();
  mFTPConnection.reset();
}

void CMain::loadConnectionFile(const std::string& path) {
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

  const connectionfiles::Location global = connectionfiles::globalDirectory();
  const connectionfiles::Location user = connectionfiles::userDirectory();
  if (global.fromVariable)
    getLog() << "CMain::FsSetDefaultParams() lConnectionsGlobal: " << global.directory << endDebug;
  else
    getLog().debug("CMain::FsSetDefaultParams() exception caught reading env. vars.");
  if (user.fromVariable)
    getLog() << "CMain::FsSetDefaultParams() lConnectionsUser:   " << user.directory << endDebug;
  else
    getLog().debug("CMain::FsSetDefaultParams() exception caught reading env. vars.");

  if (!global.directory.empty()) {
    mXMLFilenameGlobal = connectionfiles::filePath(global.directory);
    getLog() << "global conns: " << mXMLFilenameGlobal << endDebug;
    loadConnectionFile(mXMLFilenameGlobal);
  } else {
    getLog() << "environment variable " << connectionfiles::kGlobalVariable << " is not set" << endDebug;
  }

  if (!user.directory.empty()) {
    mXMLFilenameUser = connectionfiles::filePath(user.directory);
    getLog() << "user conns: " << mXMLFilenameUser << endDebug;
    // One file behind both paths is read once, or each of its connections
    // would be listed twice.
    if (connectionfiles::sameFile(mXMLFilenameGlobal, mXMLFilenameUser))
      getLog().debug("CMain::FsSetDefaultParams() user file is the global file; read once");
    else
      loadConnectionFile(mXMLFilenameUser);
  } else {
    getLog() << "environment variable " << connectionfiles::kUserVariable << " is not set" << endDebug;
  }
  getLog().debug("CMain::FsSetDefaultParams() done");
}

void CMain::dropSession() {
  if (mFTPConnection) mFTPConnection->disconnect();
  mFTPConnection.reset();
  mConnectionName.clear();
}

void CMain::dropStaleSession() {
  if (!mFTPConnection) return;
  const CConnectionMetadata* record = mConnections.findBySession(mConnectionName);
  if (record && settingsOf(*record) == mSessionSettings) return;
  getLog() << "CMain: the connection " << mConnectionName << " was changed; its session is closed" << endDebug;
  dropSession();
}

void CMain::reloadChangedFile(const std::string& path, bool global) {
  const CConnectionMetadataList::FileState* state = path.empty() ? nullptr : mConnections.fileState(path);
  if (!state || !changedOnDisk(*state, path)) return;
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

std::string CMain::checkConnection(const std::string& path, bool allowConnectionRoot) {
  getLog() << "checkConnection:>" << path << "<" << endDebug;
  const size_t nameEnd = pathscheme::connectionNameEnd(path);
  const std::string remote = pathscheme::trimTrailingSlashes(pathscheme::toRemotePath(path.substr(nameEnd)));
  // "/A" and "/A/" alike name only the connection.
  if (remote.empty() && !allowConnectionRoot) return std::string();

  const std::string name = pathscheme::connectionName(path);
  if (name == mConnectionName) dropStaleSession();
  if (name != mConnectionName || !mFTPConnection) {
    if (mFTPConnection) dropSession();
    mConnectionName = name;
    CConnectionMetadata* record = mConnections.findBySession(name);
    const std::string unusable = record ? record->whyUnusable() : std::string();
    if (record && unusable.empty() && mSessionFactory) mFTPConnection = mSessionFactory(mCallbacks.get(), record);
    getLog() << "FsFindFirst.Connect.ConnectionName:" << name << endDebug;
    if (!record) logError("No connection is named '" + name + "'");
    if (!unusable.empty()) logError("The connection '" + name + "' cannot be opened: " + unusable);
    if (record) mSessionSettings = settingsOf(*record);
    if (!record || !mFTPConnection || mFTPConnection->connect() == -1) {
      mFTPConnection.reset();
      mConnectionName.clear();
      throw ConnectFailed();
    }
    getLog().connect(name);
    mFTPConnection->setTransferType(mTransferMode);
  }
  return remote;
}

bool CMain::sameConnection(const std::string& first, const std::string& second) {
  return pathscheme::connectionName(first) == pathscheme::connectionName(second);
}
