#include "ftp/CFTPConnection.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "ace/Reactor.h"
#include "ftp/command_argument.h"
#include "ftp/refused_commands.h"
#include "base/CTCCallbacks.h"
#include "base/ConnectFailed.h"
#include "ftp/SessionSettings.h"
#include "ftp/tls_client_context.h"
#include "ftp/directory_resolution.h"
#include "ftp/login_asking_again.h"
#include "log/CLog.h"
#include "log/CTCLog.h"
#include "platform/local_file.h"
#include "platform/process_reactor.h"

namespace {

// Once, as the important line the user reads; where it came from is for the
// debug log.
void reportError(const std::string& text) {
  getLog().debug("CFTPConnection.connect: " + text);
  logError(text);
}

}  // namespace

CFTPConnection::CFTPConnection(ACE_Reactor* reactor, CTCCallbacks* callbacks, CConnectionMetadata* connection,
                               ServerCertificateCheck check)
    : mReactor(reactor),
      mConnection(connection),
      mCallbacks(callbacks),
      mCertificateCheck(std::move(check)),
      mConnector(reactor, 0) {}

// mReactor and mConnector are built from mOwnReactor, which works because members are initialised
// in the order of their declaration and mOwnReactor is declared first.
CFTPConnection::CFTPConnection(std::unique_ptr<ACE_Reactor> ownReactor, CTCCallbacks* callbacks,
                               CConnectionMetadata* connection, ServerCertificateCheck check)
    : mOwnReactor(std::move(ownReactor)),
      mReactor(mOwnReactor.get()),
      mConnection(connection),
      mCallbacks(callbacks),
      mCertificateCheck(std::move(check)),
      mConnector(mReactor, 0) {}

// The channel is closed here in the body, while the reactor and the TLS context it points to still
// exist.
CFTPConnection::~CFTPConnection() {
  getLog().debug("CFTPConnection destroy");
  disconnect();
}

// "/pub" and "a/b" give "/pub/a/b", "/" and "a" give "/a", and an empty relative path leaves
// "/pub" as it is.
std::string CFTPConnection::joinPath(const std::string& base, const std::string& relative) {
  std::string joined = base;
  if (!relative.empty() && (joined.empty() || joined.back() != '/')) joined += '/';
  joined += relative;
  return joined.empty() ? "/" : joined;
}

void CFTPConnection::releaseChannel() {
  if (!mChannel) return;
  mChannel->closeConnection();
  mChannel.reset();
}

int CFTPConnection::connect() {
  CLog& log = getLog();
  log.debug("CFTPConnection.connect");
  SessionSettings settings = currentSettings();
  if (settings.password.empty() || mPasswordOverride) settings.password = mAnsweredPassword;
  mPasswordRefused = false;
  if (mEndRequest.ended()) {
    reportError(std::string("CFTPConnection: no new login to ") + settings.host + ": the operation was " +
                mEndRequest.text());
    mLastResult = ExchangeResult::closed();
    return -1;
  }
  log << "CFTPConnection.connect.port=" << static_cast<unsigned>(settings.port) << endDebug;
  log << "CFTPConnection.connect.host=" << settings.host << endDebug;
  mListing = settings.listing;
  mNames.setEncoding(settings.encoding);
  releaseChannel();
  // Through a proxy the server cannot reach back to the client: active data
  // connections would go around the proxy, so nothing is sent.
  if (settings.proxy.configured() && settings.dataConnection.mode == DataConnectionMode::active) {
    reportError(settings.session + ": active data connections cannot go through " +
                settings.proxy.describe() + "; choose passive data connections for it");
    mLastResult = ExchangeResult::notSent();
    return -1;
  }
  mDirectoryConfirmed = false;

  // Building a TLS context loads the system's trusted certificates, a good
  // part of a plain session's start-up; a plain session never uses one.
  mControlContext.reset();
  if (settings.tls != TlsMode::kNone) {
    mControlContext = newClientTlsContext();
    if (!mControlContext) {
      mLastResult = ExchangeResult::tls();
      return -1;
    }
  }
  if (!reachServer(settings)) return -1;
  CommandChannel* channel = mChannel.get();
  if (settings.tls == TlsMode::kImplicit && !mCertificateCheck(channel->peer().ssl(), serverIdentityOf(settings))) {
    reportError("The server certificate of " + settings.host + " was not accepted");
    mLastResult = ExchangeResult::tls();
    releaseChannel();
    return -1;
  }
  channel->setControlConnector(&mConnector.connector());
  channel->setCertificateCheck(mCertificateCheck);
  log << "CFTPConnection.connect,connect: 0" << endDebug;

  const ExchangeResult login = channel->runExchange();
  int result = channel->isConnected() ? 0 : -1;
  mLastResult = result == 0 ? ExchangeResult::ok() : login;
  // A login that ended without a failure of its own (the server went quiet
  // after its last reply) still did not complete.
  if (result != 0 && mLastResult.isOk()) mLastResult = ExchangeResult::closed();
  mPwdPath = channel->getBasePath();
  log << "Base path:'" << mPwdPath << "'" << endLog;
  if (result != 0) {
    // A 530 once a password was there to send: the password was refused.
    mPasswordRefused = mLastResult.code() == 530 && !channel->loginPassword().empty();
    reportError("The login to " + settings.host + " did not complete");
    releaseChannel();
  } else {
    if (mAnsweredPassword.empty()) mAnsweredPassword = channel->loginPassword();
    if (!negotiateFeatures() || !sendPostLoginCommands(settings.postLogin)) {
      reportError("The connection to " + settings.host + " was lost after the login");
      releaseChannel();
      result = -1;
    } else if (!settings.startFolder.empty()) {
      // A relative folder is taken from where the login put the session, not
      // from wherever the last CWD went.
      mPwdPath = settings.startFolder[0] == '/' ? settings.startFolder : joinPath(mPwdPath, settings.startFolder);
      log << "CFTPConnection: the connection starts in '" << mPwdPath << "'" << endLog;
    }
  }
  return result;
}

bool CFTPConnection::sendPostLoginCommands(const std::vector<std::string>& commands) {
  for (const std::string& command : commands) {
    // Only the command's word: its argument may be something the user
    // would not want in a log.
    const std::string word = command.substr(0, command.find_first_of(" \t"));
    const char* why = nullptr;
    if (refused_commands::refused(command, why)) {
      reportError("CFTPConnection: the command after login " + word + " is not sent: " + why);
      continue;
    }
    if (!argumentIsSafe("the command after login", command)) continue;
    getLog().log(command);
    if (!mChannel->simpleCommand(command, "", 0)) return mChannel->isConnected();
    const ExchangeResult reply = run_reactor_event_loop();
    if (!mChannel->isConnected()) return false;
    const bool accepted = reply.code() >= 200 && reply.code() < 400;
    getLog() << "CFTPConnection: the server " << (accepted ? "replied to " : "refused ") << word << ": " << reply.code()
             << " " << reply.text() << endLog;
  }
  return true;
}

// mCurrentDirectory and mTransferType are kept on purpose: ensureConnected() sends them again
// after the next login.
int CFTPConnection::disconnect() {
  getLog().debug("CFTPConnection disconnect");
  releaseChannel();
  mDirectoryConfirmed = false;
  return 0;
}

bool CFTPConnection::safeArgument(const char* command, const std::string& argument) {
  // Checked before an operation's first command, so that a refusal never
  // leaves the server halfway through (an RNFR waiting for its RNTO).
  if (argumentIsSafe(command, argument)) return true;
  // Without this, lastResult() would still tell of the command before the refused one.
  mLastResult = ExchangeResult::notSent();
  return false;
}

bool CFTPConnection::checkedName(const char* command, const std::string& path, RemoteName& name) {
  // Checked before an operation's first command, like safeArgument(); the
  // layers below take the checked value.
  if (RemoteName::check(command, path, name)) return true;
  mLastResult = ExchangeResult::notSent();
  return false;
}

void CFTPConnection::abandon() {
  getLog().debug("CFTPConnection abandon");
  if (mChannel) mChannel->abandonConnection();
  releaseChannel();
  mDirectoryConfirmed = false;
}

void CFTPConnection::endFromOutside(EndReason why) {
  mEndRequest.end(why);
  // Wakes the exchange loop waiting on this session's reactor, whichever
  // thread runs it; notify is the reactor's one call safe from any thread.
  mReactor->notify();
}

bool CFTPConnection::keepAlive(const std::string& command) {
  // A connection the server closed stays closed until an operation needs it.
  if (!mChannel || !mChannel->drainPending()) return false;
  if (command == "TYPE") {
    const std::string type = mTransferType.empty() ? std::string("I") : mTransferType;
    getLog().log("TYPE " + type);
    const bool typed = exchange(mChannel->sendType(type)).isOk();
    mTypeInForce = typed ? type : std::string();
    return typed;
  }
  getLog().log(command);
  return exchange(mChannel->simpleCommand(command, "", command == "PWD" ? 257 : 200)).isOk();
}

void CFTPConnection::quit() {
  // QUIT is only sent on a connection that is still open; the channel is released in either case,
  // whatever the server replies.
  if (mChannel && mChannel->drainPending()) {
    getLog().log("QUIT");
    exchange(mChannel->simpleCommand("QUIT", "", 221));
  }
  disconnect();
}

ExchangeResult CFTPConnection::run_reactor_event_loop() {
  if (!mChannel) return ExchangeResult::closed();
  ExchangeResult result = mChannel->runExchange();
  getLog().debug("CFTPConnection::run_reactor_event_loop-done&reset");
  return result;
}

ExchangeResult CFTPConnection::exchange(bool started) {
  // A command that sent nothing has ended its exchange with its refusal,
  // which the channel returns at once.
  mLastResult = started ? run_reactor_event_loop() : mChannel->runExchange();
  if (mChannel && mChannel->activeFromNowOn()) mActiveFromNowOn = true;
  return mLastResult;
}

SessionSettings CFTPConnection::currentSettings() const {
  SessionSettings settings = sessionSettingsOf(*mConnection);
  if (mDataConnection) settings.dataConnection = *mDataConnection;
  if (mProxyOverride) settings.proxy = *mProxyOverride;
  // "Passive, then active" has no second half through a proxy.
  if (settings.proxy.configured() && settings.dataConnection.mode == DataConnectionMode::automatic)
    settings.dataConnection.mode = DataConnectionMode::passive;
  return settings;
}

void CFTPConnection::ensureConnected(bool forDataConnection) {
  if (mChannel && mChannel->drainPending()) {
    if (!forDataConnection || !mChannel->needsFreshTlsSession()) return;
    // Only a new login brings new TLS 1.3 tickets; without one the server
    // would refuse the data connection (and vsftpd drop the session).
    getLog().log("CFTPConnection: no unused TLS session left for the data connection; logging in again");
  }
  releaseChannel();
  // A reconnect (after the keep-alive's QUIT, or the server's idle limit)
  // asks again after a refused password, as the first login does.
  const SessionSettings settings = currentSettings();
  using login_asking_again::Outcome;
  const Outcome login = login_asking_again::logIn(*this, mCallbacks, settings.user, settings.host,
                                                  CTCCallbacks::mayPrompt());
  if (login != Outcome::kLoggedIn) throw ConnectFailed(login == Outcome::kCancelled);
  if (!mCurrentDirectory.empty()) {
    getLog().log("changing directory back to: " + mCurrentDirectory);
    exchange(mChannel->changeDirectory(mCurrentDirectory));
  }
  if (!mTransferType.empty() && exchange(mChannel->sendType(mTransferType)).isOk()) mTypeInForce = mTransferType;
}

bool CFTPConnection::setCurrentDirectory(const std::string& directory) {
  // One round trip saved per file when many files of one folder are copied.
  if (mDirectoryConfirmed && directory == mCurrentDirectory && mChannel->isConnected()) return true;
  mCurrentDirectory = directory;
  mDirectoryConfirmed = exchange(mChannel->changeDirectory(directory)).isOk();
  return mDirectoryConfirmed;
}

bool CFTPConnection::changeToParent(RemoteName& name) {
  if (!setCurrentDirectory(joinPath(basePath(), name.directory()))) return false;
  // A leaf that has no server form is refused by the command that would
  // carry it (logged here): the directory change itself was fine.
  name.toServer(mNames);
  return true;
}

int CFTPConnection::getDirectoryList(const std::string& path, DirEntryList& list) {
  getLog() << "CFTPConnection.getDirectoryList:'" << path << "'" << endDebug;
  ensureConnected(true);
  if (!setCurrentDirectory(joinPath(basePath(), path))) return -1;
  const bool listed = listAndKeep(list);
  if (mChannel) mLastListingCommand = mChannel->lastListCommand();
  if (!listed) return -1;
  return list.empty() ? 0 : 1;
}

bool CFTPConnection::makeDirectory(const std::string& path) {
  RemoteName name;
  if (!checkedName("MKD", path, name)) return false;
  ensureConnected();
  const bool made = changeToParent(name) && exchange(mChannel->makeDirectory(name)).isOk();
  touchedPath(path);
  return made;
}

bool CFTPConnection::removeDirectory(const std::string& path) {
  RemoteName name;
  if (!checkedName("RMD", path, name)) return false;
  ensureConnected();
  const bool removed = changeToParent(name) && exchange(mChannel->removeDirectory(name)).isOk();
  touchedPath(path);
  return removed;
}

bool CFTPConnection::deleteFile(const std::string& path) {
  RemoteName name;
  if (!checkedName("DELE", path, name)) return false;
  ensureConnected();
  const bool deleted = changeToParent(name) && exchange(mChannel->deleteFile(name)).isOk();
  touchedPath(path);
  return deleted;
}

int CFTPConnection::renameFile(const std::string& from, const std::string& to) {
  // Both names before the first: a refused RNTO would leave the server
  // waiting for one after RNFR.
  if (!safeArgument("RNFR", from) || !safeArgument("RNTO", to)) return host::kFileWriteError;
  ensureConnected();
  mDirectoryConfirmed = false;
  touchedPath(from);
  touchedPath(to);
  const CommandChannel::Renamed renamed = mChannel->rename(joinPath(basePath(), from), joinPath(basePath(), to));
  mLastResult = renamed.result;
  switch (renamed.step) {
    case CommandChannel::RenameResult::kRenamed: return host::kFileOk;
    case CommandChannel::RenameResult::kSourceRefused:
      return mChannel->isConnected() ? host::kFileNotFound : host::kFileReadError;
    case CommandChannel::RenameResult::kTargetRefused: return host::kFileWriteError;
  }
  return host::kFileWriteError;
}

bool CFTPConnection::site(const std::string& command, const std::string& path) {
  if (!safeArgument("SITE", command) || !safeArgument("SITE", path)) return false;
  ensureConnected();
  // SITE may be anything the server offers, and may change any folder.
  mOperationListing.forget();
  return exchange(mChannel->site(command + " " + joinPath(basePath(), path))).isOk();
}

void CFTPConnection::setTransferType(const std::string& type) {
  mTransferType = type;
  ensureConnected();
  mTypeInForce = exchange(mChannel->sendType(type)).isOk() ? type : std::string();
}

bool CFTPConnection::quote(const std::string& command) {
  if (!argumentIsSafe("quote", command)) return false;
  ensureConnected();
  // A command typed by the user may move the server elsewhere; the next
  // operation changes directory again rather than trust it.
  mDirectoryConfirmed = false;
  mTypeInForce.clear();
  mOperationListing.forget();
  getLog().log(command);
  if (!mChannel->simpleCommand(command, "", 0)) return false;
  const ExchangeResult reply = run_reactor_event_loop();
  if (!mChannel->isConnected()) return false;
  getLog() << "quote: the server replied " << reply.code() << " " << reply.text() << endLog;
  return reply.code() >= 200 && reply.code() < 300;
}

FtpSession::DirectoryTarget CFTPConnection::resolveDirectory(const std::string& path, std::string& resolved) {
  ensureConnected();
  const std::string target = joinPath(basePath(), path);
  const std::string back = mCurrentDirectory.empty() ? mPwdPath : mCurrentDirectory;
  mDirectoryConfirmed = false;
  // Not changeDirectory(): a refusal is an answer here (the link names a
  // file), not an error for the user.
  getLog().log("CWD " + target);
  if (!mChannel->simpleCommand("CWD ", target, 250)) return DirectoryTarget::kFailed;
  const int changed = run_reactor_event_loop().code();
  if (!mChannel->isConnected()) return DirectoryTarget::kFailed;
  if (changed < 200 || changed >= 300)
    return changed >= 500 ? DirectoryTarget::kNotADirectory : DirectoryTarget::kFailed;

  getLog().log("PWD");
  std::string absolute;
  bool named = mChannel->simpleCommand("PWD", "", 257);
  if (named) {
    const ExchangeResult pwd = run_reactor_event_loop();
    named = pwd.isOk() && directory_resolution::parsePwdReply(pwd.text(), absolute);
  }
  absolute = mNames.pathToHost(absolute);
  if (!named) reportError("CFTPConnection: the server did not say where " + target + " leads");
  if (mChannel->isConnected() && !back.empty()) setCurrentDirectory(back);
  if (!named) return DirectoryTarget::kFailed;
  if (directory_resolution::relativeToBase(basePath(), absolute, resolved)) return DirectoryTarget::kInside;
  resolved = absolute;
  return DirectoryTarget::kOutside;
}

FtpSession::Existence CFTPConnection::fileExists(const std::string& path) {
  RemoteName name;
  if (!checkedName("SIZE", path, name)) return Existence::kUnknown;
  ensureConnected();
  if (!changeToParent(name)) return Existence::kUnknown;
  DirEntry kept;
  switch (keptEntry(name, kept)) {
    case OperationListing::Answer::kListed: return Existence::kExists;
    case OperationListing::Answer::kMissing: return Existence::kMissing;
    case OperationListing::Answer::kNotKept: break;
  }
  // MLST names folders and links as well as files: its 550 is an answer.
  if (mFeatures.has("MLST")) {
    const ExchangeResult facts = exchange(mChannel->sendFileFacts(name));
    if (facts.isOk()) return Existence::kExists;
    if (!mChannel->isConnected()) return Existence::kUnknown;
    if (facts.why() == ExchangeResult::Why::kReply && facts.code() == 550) return Existence::kMissing;
  }
  // SIZE answers in binary mode only on some servers (proftpd); it goes out
  // whatever TYPE answered. Its 550 says "no file": a folder of that name
  // only the listing shows.
  binaryTypeInForce();
  if (mChannel->isConnected()) {
    const bool sized = exchange(mChannel->sendSize(name)).isOk();
    if (!mTransferType.empty() && mTransferType != "I" && mChannel->isConnected() &&
        exchange(mChannel->sendType(mTransferType)).isOk())
      mTypeInForce = mTransferType;
    if (sized) return Existence::kExists;
  }
  if (!mChannel->isConnected()) return Existence::kUnknown;
  DirEntryList entries;
  if (!listAndKeep(entries)) return Existence::kUnknown;
  for (const DirEntry& entry : entries)
    if (entry.mName == name.leaf()) return Existence::kExists;
  return Existence::kMissing;
}

bool CFTPConnection::binaryTypeInForce() {
  if (mTypeInForce == "I" && mChannel->isConnected()) return true;
  if (!mChannel->sendType("I")) return false;
  const bool typed = run_reactor_event_loop().isOk();
  mTypeInForce = typed ? "I" : std::string();
  return typed;
}

bool CFTPConnection::listAndKeep(DirEntryList& list) {
  const size_t before = list.size();
  if (!listCurrentDirectory(list)) return false;
  // A list that held entries already is no folder's listing alone.
  if (before == 0)
    mOperationListing.keep(mCurrentDirectory, list,
                           usesMachineListing() || (mListing.listHidden && !mPlainListOnly));
  return true;
}

void CFTPConnection::touchedPath(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? std::string() : path.substr(0, slash);
  mOperationListing.touched(joinPath(basePath(), directory),
                            slash == std::string::npos ? path : path.substr(slash + 1));
}

// The sessions made by this factory share one reactor, which must outlive them.
FtpSessionFactory realSessionFactory(ServerCertificateCheck check, ACE_Reactor* reactor) {
  return [check, reactor](CTCCallbacks* callbacks, CConnectionMetadata* connection) -> std::unique_ptr<FtpSession> {
    return std::make_unique<CFTPConnection>(reactor, callbacks, connection, check);
  };
}

// Each session gets a reactor of its own, created when the factory is called and destroyed with
// the session.
FtpSessionFactory realSessionFactory(ServerCertificateCheck check) {
  return [check](CTCCallbacks* callbacks, CConnectionMetadata* connection) -> std::unique_ptr<FtpSession> {
    std::unique_ptr<ACE_Reactor> reactor(process_reactor::newSessionReactor());
    return std::make_unique<CFTPConnection>(std::move(reactor), callbacks, connection, check);
  };
}
