#include "ftp/CommandChannel.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "ace/Message_Block.h"
#include "ace/Reactor.h"
#include "ace/Thread.h"
#include "ftp/CommandArgument.h"
#include "ftp/PasvReply.h"
#include "ftp/TimeLimits.h"
#include "ftp/TlsClientContext.h"
#include "log/CLog.h"
#include "log/CTCLog.h"
#include "plugin/CTCCallbacks.h"
#include "transfer/DownloadTarget.h"
#include "transfer/PasvDirDataChannel.h"
#include "transfer/PasvGetFileDataChannel.h"
#include "transfer/PasvPutFileDataChannel.h"
#include "transfer/UploadSource.h"
#include "ui/confirmServerCertificate.h"

namespace {

// A message the user must see: the log window and the host's error line.
void reportError(const std::string& text) {
  getLog().log(text);
  logError(text);
}

// Every type that protects data says so with "PROT P": vsftpd refuses
// implicit-TLS data connections without it, and proftpd after "AUTH SSL"
// sends RETR data with sendfile(), in the clear, into the TLS connection.
bool asksProtection(TlsMode type) {
  return type == TlsMode::kAuthTlsSecure || type == TlsMode::kImplicit || type == TlsMode::kAuthSsl;
}

std::string replyLine(int code, const std::string& text) { return std::to_string(code) + " " + text; }

std::string secondsText(const ACE_Time_Value& limit) {
  if (limit.usec() == 0) return std::to_string(limit.sec()) + " s";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(limit.msec()) / 1000.0);
  return text;
}

}  // namespace

CommandChannel::CommandChannel()
    : Base(nullptr, nullptr, ACE_Reactor::instance()) {}

CommandChannel::~CommandChannel() {
  closeConnection();
  destroyConnectors();
  msg_queue()->flush();
}

void CommandChannel::setControlConnector(ACE_SSL_SOCK_Connector2* connector) {
  mControlConnector = connector;
}

int CommandChannel::open(void* argument) {
  getLog().debug("CommandChannel::open");
  if (Base::open(argument) == -1) return -1;
  mAborting = false;
  mClosed = false;
  mBarrierCount = 0;
  mExchangeEnded = false;
  mDataChannel = nullptr;
  mLoginCompleted = false;
  mDataSessionResumed = false;
  mReader.reset();
  mState = ChannelState::login;
  return 0;
}

bool CommandChannel::isConnected() const { return !mClosed && mLoginCompleted && mState != ChannelState::failed; }

// ---------------------------------------------------------------- reading

int CommandChannel::handle_input(ACE_HANDLE) {
  CLog& log = getLog();
  log.debug("CommandChannel::handle_input");
  std::vector<std::string> lines;
  // Everything that is there now, including what TLS has buffered already;
  // a TLS record still on its way is read at the next event.
  static const ACE_Time_Value kNoWait(0);
  bool gotAny = false;
  for (;;) {
    iovec iov;
    ssize_t count = peer().recvv(&iov, &kNoWait);
    if (count < 0 && errno == ETIME) break;
    if (count <= 0) {
      if (gotAny) break;  // take the replies first; the close comes next time
      return -1;
    }
    gotAny = true;
    std::string received(static_cast<char*>(iov.iov_base), static_cast<size_t>(count));
    delete[] static_cast<char*>(iov.iov_base);
    log.log(received);
    mReader.feed(received.data(), received.size(), lines);
    if (mReader.overflowed()) {
      reportReplyOverflow();
      return -1;
    }
    if (!peer().pending() && count < 4096) break;
  }
  log << "CommandChannel::rest: " << mReader.rest() << endDebug;
  for (const std::string& line : lines) {
    ACE_Message_Block* block = nullptr;
    ACE_NEW_NORETURN(block, ACE_Message_Block(line.size() + 1));
    if (!block) {
      errno = ENOMEM;
      return -1;
    }
    std::memcpy(block->wr_ptr(), line.c_str(), line.size() + 1);
    block->wr_ptr(line.size() + 1);
    ACE_Time_Value noWait(ACE_OS::gettimeofday());
    if (putq(block, &noWait) == -1) {
      log.debug("CommandChannel: reply queue full, reply lost");
      block->release();
    }
  }
  log << "CommandChannel::Queue size: " << msg_queue()->message_count() << endDebug;
  // Dispatched right here rather than through a reactor notification: the
  // replies of one read are handled in order before the next read.
  if (!msg_queue()->is_empty()) handle_output(peer().get_handle());
  return 0;
}

void CommandChannel::reportReplyOverflow() {
  reportError("CommandChannel: the server sent a reply line longer than " +
              std::to_string(ReplyReader::kMaxLineBytes / 1024) + " KiB or a reply longer than " +
              std::to_string(ReplyReader::kMaxReplyBytes / 1024) + " KiB; closing the connection");
}

int CommandChannel::handle_output(ACE_HANDLE) {
  // Replies that come after the exchange has ended stay queued for
  // drainPending(): they must not answer the next command.
  while (mInExchange && !mExchangeEnded) {
    ACE_Message_Block* block = nullptr;
    ACE_Time_Value noWait(ACE_OS::gettimeofday());
    if (getq(block, &noWait) == -1) break;
    std::string line(block->rd_ptr());
    block->release();
    FtpReply reply = parseReplyLine(line);
    if (!handleReply(reply.code, reply.text)) countDown();
  }
  return 0;
}

bool CommandChannel::handleReply(int code, const std::string& text) {
  if (code >= 200) {
    mLastCode = code;
    mLastText = text;
  }
  switch (mState) {
    case ChannelState::login: return handle_login(code, text);
    case ChannelState::logging_in: return handle_logging_in(code, text);
    case ChannelState::logged_in: return handle_logged_in(code, text);
    case ChannelState::directory_change: return handle_directory_change(code, text);
    case ChannelState::directory_list: return handle_directory_list(code, text);
    case ChannelState::simple_command: return handle_simple_command(code, text);
    case ChannelState::get_file: return handle_get_file(code, text);
    case ChannelState::put_file: return handle_put_file(code, text);
    case ChannelState::failed: return false;
  }
  return false;
}

// ---------------------------------------------------------------- exchanges

void CommandChannel::beginExchange(ChannelState state) {
  destroyConnectors();
  mState = state;
  mExchangeEnded = false;
  mBarrierCount = 1;
  mLastCode = 0;
  mLastText.clear();
}

void CommandChannel::countDown() {
  getLog() << "CommandChannel::Barrier: " << mBarrierCount << endDebug;
  if (--mBarrierCount <= 0) endExchange();
}

void CommandChannel::Barrier() {
  // Only a data channel calls this; it is gone once the call returns.
  mDataChannel = nullptr;
  countDown();
}

void CommandChannel::endExchange() {
  if (mExchangeEnded) return;
  mExchangeEnded = true;
  if (mState == ChannelState::directory_list || mState == ChannelState::get_file ||
      mState == ChannelState::put_file) {
    decideTransferResult();
    // The connectors may be on the call stack (a failed connect closes its
    // handler from inside connect()); they go at the next exchange.
    if (mState != ChannelState::failed) mState = ChannelState::logged_in;
  }
}

bool CommandChannel::runExchange() {
  ACE_Reactor* r = reactor();
  // The reactor refuses every thread but its owner (EACCES), and the host
  // calls in from more than one thread, one at a time under the exports'
  // lock: whoever runs this exchange owns the reactor for it.
  r->owner(ACE_Thread::self());
  r->reset_reactor_event_loop();
  mInExchange = true;
  bool ok = true;
  // Replies queued before the loop started (none normally) are taken first.
  if (!msg_queue()->is_empty()) handle_output(ACE_INVALID_HANDLE);
  while (!mExchangeEnded && !mClosed) {
    const ACE_Time_Value limit = ftp_limits::replyTimeout();
    // handle_events counts its argument down to what is left of it.
    ACE_Time_Value wait = limit;
    int events = r->handle_events(wait);
    if (mExchangeEnded) break;
    if (events == 0) {
      reportError("CommandChannel: no answer from the server within " + secondsText(limit) + ": timed out");
      ok = false;
      closeConnection();
      break;
    }
    if (events < 0 && errno != EINTR) {
      reportError(std::string("CommandChannel: waiting for the server failed: ") + std::strerror(errno));
      ok = false;
      closeConnection();
      break;
    }
  }
  if (!mExchangeEnded) {
    // Closed or timed out: whatever was running has failed.
    ok = false;
    closeDataChannel();
    mExchangeEnded = true;
    if (mState == ChannelState::directory_list || mState == ChannelState::get_file ||
        mState == ChannelState::put_file)
      decideTransferResult();
  }
  mInExchange = false;
  return ok && !mClosed;
}

bool CommandChannel::drainPending() {
  if (mClosed) return false;
  // Replies left over from the last exchange.
  ACE_Message_Block* block = nullptr;
  ACE_Time_Value noWait(ACE_OS::gettimeofday());
  while (!msg_queue()->is_empty() && getq(block, &noWait) != -1) {
    getLog() << "CommandChannel: late reply ignored: " << block->rd_ptr() << endLog;
    block->release();
  }
  // And what the server sent since.
  static const ACE_Time_Value kNoWait(0);
  for (;;) {
    iovec iov;
    ssize_t count = peer().recvv(&iov, &kNoWait);
    if (count < 0 && errno == ETIME) break;
    if (count <= 0) {
      getLog().log("CommandChannel: the server has closed the connection");
      closeConnection();
      return false;
    }
    std::string received(static_cast<char*>(iov.iov_base), static_cast<size_t>(count));
    delete[] static_cast<char*>(iov.iov_base);
    getLog().log(received);
    std::vector<std::string> lines;
    mReader.feed(received.data(), received.size(), lines);
    if (mReader.overflowed()) {
      reportReplyOverflow();
      closeConnection();
      return false;
    }
    for (const std::string& line : lines) {
      FtpReply reply = parseReplyLine(line);
      getLog() << "CommandChannel: late reply ignored: " << line << endLog;
      if (reply.code == 421) {
        closeConnection();
        return false;
      }
    }
  }
  return isConnected();
}

// ---------------------------------------------------------------- closing

int CommandChannel::handle_close(ACE_HANDLE handle, ACE_Reactor_Mask mask) {
  if (mask == ACE_Event_Handler::WRITE_MASK) return 0;
  if (handle != ACE_INVALID_HANDLE && handle != peer().get_handle()) return 0;
  getLog() << "CommandChannel::handle_close: " << static_cast<unsigned long>(mask) << endDebug;
  if (mClosed && peer().get_handle() == ACE_INVALID_HANDLE) return 0;
  mClosed = true;
  mBarrierCount = 0;
  closeDataChannel();
  if (reactor() && peer().get_handle() != ACE_INVALID_HANDLE)
    reactor()->remove_handler(this, ACE_Event_Handler::ALL_EVENTS_MASK | ACE_Event_Handler::DONT_CALL);
  peer().close();
  if (mInExchange && !mExchangeEnded) {
    getLog().log("CommandChannel: the connection to the server has closed");
    mExchangeEnded = true;
    if (mState == ChannelState::directory_list || mState == ChannelState::get_file ||
        mState == ChannelState::put_file)
      decideTransferResult();
  }
  mAborting = false;
  return 0;
}

void CommandChannel::closeConnection() {
  if (peer().get_handle() != ACE_INVALID_HANDLE || !mClosed)
    handle_close(peer().get_handle(), ACE_Event_Handler::ALL_EVENTS_MASK);
}

void CommandChannel::closeDataChannel() {
  if (!mDataChannel) return;
  PasvDataChannel* channel = mDataChannel;
  // Its handle_close reports the Barrier (clearing mDataChannel) and deletes it.
  channel->closeChannel();
  mDataChannel = nullptr;
}

void CommandChannel::destroyConnectors() {
  mDirConnector.reset();
  mGetConnector.reset();
  mPutConnector.reset();
  mDataConnector = nullptr;
}

// ---------------------------------------------------------------- sending

bool CommandChannel::sendRaw(const std::string& bytes) {
  ACE_Time_Value limit = ftp_limits::replyTimeout();
  iovec iov[1];
  iov[0].iov_base = const_cast<char*>(bytes.data());
  iov[0].iov_len = bytes.size();
  if (peer().sendv_n(iov, 1, &limit) != static_cast<ssize_t>(bytes.size())) {
    reportError(std::string("CommandChannel: sending to the server failed") +
                (errno == ETIME ? ": timed out" : ""));
    closeConnection();
    return false;
  }
  return true;
}

bool CommandChannel::sendLine(const std::string& command, const std::string& argument) {
  std::string name = command;
  while (!name.empty() && name.back() == ' ') name.pop_back();
  if (!argumentIsSafe(name.c_str(), argument)) return false;
  if (mClosed) return false;
  // RFC 959 ends every command with CR LF; proftpd does not take a bare LF.
  return sendRaw(command + argument + "\r\n");
}

// ---------------------------------------------------------------- login

void CommandChannel::loginFailed(const std::string& why) {
  reportError("CommandChannel::handle_login: login failed: " + why);
  mState = ChannelState::failed;
  mBarrierCount = 0;
  closeConnection();
}

bool CommandChannel::sendUser() {
  getLog() << "USER " << mSettings.user << endDebug;
  if (!sendLine("USER ", mSettings.user)) {
    loginFailed("the user name cannot be sent");
    return false;
  }
  return true;
}

void CommandChannel::sendPwd() {
  getLog().log("CommandChannel::LOGGED IN!");
  mState = ChannelState::logging_in;
  getLog().log("PWD");
  sendRaw("PWD\r\n");
}

bool CommandChannel::handle_login(int code, const std::string& text) {
  getLog() << "CommandChannel::handle_login: " << code << endDebug;
  TlsMode type = mSettings.tls;
  if (code == 220 && mSettings.usesAuth()) {
    const char* command = type == TlsMode::kAuthSsl ? "AUTH SSL\r\n" : "AUTH TLS\r\n";
    getLog().debug(std::string(command, 8));
    if (!sendRaw(command)) return false;
    return true;
  }
  if (code == 220 || code == 234) {
    mProtectPending = true;
    if (code == 234 && mSettings.usesAuth()) {
      ACE_Time_Value limit = ftp_limits::connectTimeout();
      if (peer().startSSL(&limit) != 0) {
        loginFailed("the TLS handshake with the server failed");
        return false;
      }
      if (!confirmServerCertificate(peer().ssl())) {
        loginFailed("the server certificate was not accepted");
        return false;
      }
    }
    return sendUser();
  }
  if (code == 331) {
    std::string password = mSettings.password;
    if (password.empty() && (!mCallbacks || !mCallbacks->askPassword(password))) {
      loginFailed("no password given");
      return false;
    }
    mSettings.password = password;
    if (!argumentIsSafe("PASS", password)) {
      loginFailed("the password cannot be sent");
      return false;
    }
    if (!sendRaw("PASS " + password + "\r\n")) return false;
    getLog().log("PASS *******");
    return true;
  }
  if (code == 230) {
    if (asksProtection(type) && mProtectPending) {
      getLog().debug("PBSZ 0");
      return sendRaw("PBSZ 0\r\n");
    }
    sendPwd();
    return true;
  }
  if (code == 200) {
    if (asksProtection(type) && mProtectPending) {
      getLog().debug("PROT P");
      mProtectPending = false;
      return sendRaw("PROT P\r\n");
    }
    sendPwd();
    return true;
  }
  // A preliminary reply (120: ready in a while) is followed by the real one.
  if (code >= 100 && code < 200) return true;
  // 332 (account), 4xx, 5xx, or anything else: the login has not reached
  // its end and must not count as connected.
  loginFailed("the server answered " + replyLine(code, text));
  return false;
}

bool CommandChannel::handle_logging_in(int code, const std::string& text) {
  getLog() << "CommandChannel::handle_logging_in: " << code << endDebug;
  if (code < 200) return true;
  if (code == 257) {
    mBasePath.clear();
    size_t open = text.find('"');
    if (open != std::string::npos) {
      size_t close = text.find('"', open + 1);
      mBasePath = text.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
    }
  } else {
    getLog().log("CommandChannel: the server did not name its directory: " + replyLine(code, text));
  }
  mLoginCompleted = true;
  mState = ChannelState::logged_in;
  return false;
}

bool CommandChannel::handle_logged_in(int code, const std::string&) {
  getLog() << "CommandChannel::handle_logged_in: " << code << endDebug;
  return false;
}

// ---------------------------------------------------------------- commands

bool CommandChannel::changeDirectory(const std::string& path) {
  mSucceeded = false;
  beginExchange(ChannelState::directory_change);
  if (!sendLine("CWD ", path)) {
    mState = ChannelState::logged_in;
    mExchangeEnded = true;
    return false;
  }
  getLog().log("CWD " + path);
  return true;
}

bool CommandChannel::handle_directory_change(int code, const std::string& text) {
  getLog() << "CommandChannel::handle_directory_change: " << code << endDebug;
  if (code < 200) return true;
  mSucceeded = code >= 200 && code < 300;
  if (!mSucceeded) reportError("CommandChannel: the server refused to change to the directory: " +
                               replyLine(code, text));
  mState = ChannelState::logged_in;
  return false;
}

bool CommandChannel::simpleCommand(const std::string& command, const std::string& argument, int expectedCode) {
  mSucceeded = false;
  mExpectedCode = expectedCode;
  beginExchange(ChannelState::simple_command);
  getLog() << "CommandChannel::simpleCommand(" << command << argument << ")" << endDebug;
  if (!sendLine(command, argument)) {
    mState = ChannelState::logged_in;
    mExchangeEnded = true;
    return false;
  }
  return true;
}

bool CommandChannel::handle_simple_command(int code, const std::string&) {
  getLog() << "CommandChannel::handle_simple_command: " << code << endDebug;
  mSucceeded = code == mExpectedCode;
  mState = ChannelState::logged_in;
  return false;
}

bool CommandChannel::makeDirectory(const std::string& name) {
  getLog().log("MKD " + name);
  return simpleCommand("MKD ", name, 257);
}

bool CommandChannel::removeDirectory(const std::string& name) {
  getLog().log("RMD " + name);
  return simpleCommand("RMD ", name, 250);
}

bool CommandChannel::deleteFile(const std::string& path) {
  getLog().log("DELE " + path);
  size_t slash = path.rfind('/');
  return simpleCommand("DELE ", slash == std::string::npos ? path : path.substr(slash + 1), 250);
}

bool CommandChannel::site(const std::string& text) {
  getLog().log("SITE " + text);
  return simpleCommand("SITE ", text, 200);
}

bool CommandChannel::sendType(const std::string& type) {
  getLog().log("TYPE " + type);
  return simpleCommand("TYPE ", type, 200);
}

bool CommandChannel::sendSize(const std::string& name) {
  getLog().log("SIZE " + name);
  return simpleCommand("SIZE ", name, 213);
}

CommandChannel::RenameResult CommandChannel::rename(const std::string& from, const std::string& to) {
  getLog().log("RENAME " + from + "->" + to);
  if (!simpleCommand("RNFR ", from, 350) || !runExchange() || !mSucceeded) return RenameResult::kSourceRefused;
  if (!simpleCommand("RNTO ", to, 250) || !runExchange() || !mSucceeded) return RenameResult::kTargetRefused;
  return RenameResult::kRenamed;
}

// ---------------------------------------------------------------- transfers

bool CommandChannel::protectsData() const { return mSettings.protectsData(); }

void CommandChannel::sendPasv() {
  mBarrierCount = 2;  // the final reply and the data channel's end
  sendRaw("PASV\r\n");
}

bool CommandChannel::listDirectory(DirEntryList* target) {
  if (mClosed) return false;
  beginExchange(ChannelState::directory_list);
  mListTarget = target;
  mListOutcome = DataOutcome();
  mDataChannelCreated = false;
  mTransferStarted = false;
  mTransferReply = 0;
  mAborting = false;
  mAbortResult = 0;
  mResult = host::kFileReadError;
  sendPasv();
  return !mClosed;
}

bool CommandChannel::startGet(const std::string& name, const std::string& localPath,
                              const host::RemoteInfo* info) {
  mResult = host::kFileReadError;
  if (mClosed || !argumentIsSafe("RETR", name)) return false;
  beginExchange(ChannelState::get_file);
  mFileName = name;
  mLocalPath = localPath;
  mRemoteInfo = info;
  mDownload = std::make_unique<DownloadTarget>(localPath);
  mUpload.reset();
  mDataChannelCreated = false;
  mTransferStarted = false;
  mTransferReply = 0;
  mAborting = false;
  mAbortResult = 0;
  sendPasv();
  return !mClosed;
}

bool CommandChannel::startPut(const std::string& name, const std::string& localPath) {
  mResult = host::kFileWriteError;
  if (mClosed || !argumentIsSafe("STOR", name)) return false;
  mUpload = std::make_unique<UploadSource>(localPath);
  if (!mUpload->open()) {
    reportError("CommandChannel: cannot read the local file " + localPath);
    mResult = host::kFileReadError;
    mUpload.reset();
    return false;
  }
  beginExchange(ChannelState::put_file);
  mFileName = name;
  mLocalPath = localPath;
  mDownload.reset();
  mDataChannelCreated = false;
  mTransferStarted = false;
  mTransferReply = 0;
  mAborting = false;
  mAbortResult = 0;
  sendPasv();
  return !mClosed;
}

bool CommandChannel::openDataChannel(const std::string& text) {
  PasvAddress pasv;
  if (!parsePasvReply(text, pasv)) {
    reportError("CommandChannel: the server's passive address cannot be read: 227 " + text);
    return false;
  }
  // The data connection always goes to the server of the control
  // connection: a 227 reply must not steer it to another host.
  ACE_INET_Addr server;
  peer().get_remote_addr(server);
  char serverHost[INET6_ADDRSTRLEN] = {0};
  server.get_host_addr(serverHost, sizeof serverHost);
  if (pasv.host != serverHost)
    getLog() << "CommandChannel: the server named " << pasv.host << " for the data connection; connecting to "
             << serverHost << " instead" << endLog;
  ACE_INET_Addr address(server);
  address.set_port_number(pasv.port);

  ACE_Synch_Options options(ACE_Synch_Options::USE_TIMEOUT, ftp_limits::connectTimeout());
  bool secure = protectsData();
  int result = -1;
  auto prepare = [&](PasvDataChannel* channel) {
    channel->peer().initialise_SSL_Context(mDataContext);
    channel->peer().useSSL() = false;
    channel->peer().setExpectedHost(mSettings.host);
    mDataChannel = channel;
    mDataChannelCreated = true;
  };
// ACE's Svc_Handler allocates itself with new char[] and frees itself with
// delete[] (Svc_Handler.cpp); GCC sees only the handler's type in the new
// below and calls the pair mismatched. Only for the connects here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
  switch (mState) {
    case ChannelState::directory_list: {
      auto* channel = new PasvDirDataChannel();
      channel->setup(mListTarget, this, secure, &mListOutcome);
      prepare(channel);
      mDirConnector = std::make_unique<ACE_Connector<PasvDirDataChannel, ACE_SSL_SOCK_Connector2>>(
          ACE_Reactor::instance(), 0);
      result = mDirConnector->connect(channel, address, options);
      mDataConnector = &mDirConnector->connector();
      break;
    }
    case ChannelState::get_file: {
      auto* channel = new PasvGetFileDataChannel();
      channel->setup(mFileName, mRemoteInfo, mDownload.get(), mCallbacks, this, secure);
      prepare(channel);
      mGetConnector = std::make_unique<ACE_Connector<PasvGetFileDataChannel, ACE_SSL_SOCK_Connector2>>(
          ACE_Reactor::instance(), 0);
      result = mGetConnector->connect(channel, address, options);
      mDataConnector = &mGetConnector->connector();
      break;
    }
    case ChannelState::put_file: {
      auto* channel = new PasvPutFileDataChannel();
      channel->setup(mFileName, mUpload.get(), mCallbacks, this, secure);
      prepare(channel);
      mPutConnector = std::make_unique<ACE_Connector<PasvPutFileDataChannel, ACE_SSL_SOCK_Connector2>>(
          ACE_Reactor::instance(), 0);
      result = mPutConnector->connect(channel, address, options);
      mDataConnector = &mPutConnector->connector();
      break;
    }
    default:
      return false;
  }
#pragma GCC diagnostic pop
  if (result == -1) {
    // The connector has closed the channel, which counted its party.
    reportError(std::string("CommandChannel: the data connection to ") + serverHost + ":" +
                std::to_string(pasv.port) + " failed: " + std::strerror(errno));
    mDataChannel = nullptr;
    return false;
  }
  return true;
}

bool CommandChannel::startDataTls() {
  if (!mDataChannel || !mDataConnector) return false;
  // Resume the control connection's session: vsftpd and proftpd refuse a
  // protected data connection that does not. Under TLS 1.3 that is a ticket
  // the server sent after an earlier handshake, each used once.
  SSL_SESSION* session = takeSessionForResumption(mDataContext);
  if (!session) session = peer().get1Session();
  mDataChannel->peer().setResumeSession(session);
  if (session) SSL_SESSION_free(session);
  ACE_Time_Value limit = ftp_limits::connectTimeout();
  if (mDataConnector->startSSL(mDataChannel->peer(), &limit) != 0) {
    reportError("CommandChannel: TLS on the data connection failed");
    closeDataChannel();
    return false;
  }
  mDataSessionResumed = mDataChannel->peer().sessionReused();
  getLog() << "CommandChannel: data connection protected"
           << (mDataChannel->peer().sessionReused() ? " (session resumed)" : "") << endDebug;
  return true;
}

bool CommandChannel::needsFreshTlsSession() const {
  SSL* control = peer().ssl();
  return protectsData() && mDataSessionResumed && control && SSL_version(control) >= TLS1_3_VERSION &&
         !hasSessionForResumption(mDataContext);
}

bool CommandChannel::handle_directory_list(int code, const std::string& text) {
  getLog() << "CommandChannel::handle_directory_list: " << code << endDebug;
  return handleTransferReply(code, text);
}

bool CommandChannel::handle_get_file(int code, const std::string& text) {
  getLog() << "CommandChannel::handle_get_file: " << code << endDebug;
  return handleTransferReply(code, text);
}

bool CommandChannel::handle_put_file(int code, const std::string& text) {
  getLog() << "CommandChannel::handle_put_file: " << code << endDebug;
  return handleTransferReply(code, text);
}

bool CommandChannel::handleTransferReply(int code, const std::string& text) {
  if (mAborting) return handleAbortReply(code);
  if (code == 227 && !mDataChannelCreated && !mTransferStarted) {
    if (!openDataChannel(text)) {
      // Nothing more to wait for than this exchange's end.
      mBarrierCount = 1;
      mTransferReply = 0;
      return false;
    }
    std::string command;
    std::string argument;
    if (mState == ChannelState::directory_list) command = "LIST";
    else {
      command = mState == ChannelState::get_file ? "RETR " : "STOR ";
      argument = mFileName;
    }
    getLog().log(command + argument);
    if (!sendLine(command, argument)) return false;
    return true;
  }
  if (code == 150 || code == 125) {
    // 125 (connection already open) starts the transfer as 150 does.
    mTransferStarted = true;
    if (mDataChannel && protectsData() && !startDataTls()) return true;  // the server will answer
    if (mState == ChannelState::get_file && mDownload) mDownload->beginTransfer();
    if (mState == ChannelState::put_file && mDataChannel)
      static_cast<PasvPutFileDataChannel*>(mDataChannel)->startSending();
    return true;
  }
  if (code < 200) return true;
  mTransferReply = code;
  if (!mDataChannelCreated) mBarrierCount = 1;
  // A refusal, or a failure the server reports: the data connection has
  // nothing more to give.
  else if (code >= 400 && mDataChannel) closeDataChannel();
  return false;
}

bool CommandChannel::handleAbortReply(int code) {
  // Servers answer an aborted transfer in their own ways: 426 then 226
  // (proftpd), 426 or 226 then 225 (vsftpd), a last 150 line and nothing for
  // the ABOR (pure-ftpd), or a refusal of the garbled line. Only the reply to
  // the NOOP sent behind the ABOR tells that all of them are in; everything
  // before it belongs to this exchange, so the next command gets its own.
  if (code == 200) {
    mAborting = false;
    return false;
  }
  // A preliminary reply now starts nothing: the local file stays closed.
  if (code < 200) return true;
  // The first final reply is the transfer's own.
  if (mTransferReply == 0) mTransferReply = code;
  if (code >= 400 && mDataChannel) closeDataChannel();
  return true;
}

void CommandChannel::abort(int result) {
  getLog().debug("abort...");
  if (mAbortResult == 0) mAbortResult = result;
  if (mAborting || mClosed) return;
  mAborting = true;
  // The control side ends with the NOOP's reply. When the transfer's final
  // reply has already counted, that reply is one more party.
  if (mTransferReply != 0) ++mBarrierCount;
  // Telnet interrupt process and data mark, then the command and the fence.
  sendRaw(std::string("\xFF\xF4", 2));
  sendRaw(std::string("\xFF\xF2", 2));
  getLog().log("ABOR");
  sendRaw("ABOR\r\n");
  getLog().log("NOOP");
  sendRaw("NOOP\r\n");
}

void CommandChannel::decideTransferResult() {
  int reply = mTransferReply;
  switch (mState) {
    case ChannelState::directory_list:
      mResult = (confirmsTransfer(reply) && mListOutcome.completed) ? host::kFileOk : host::kFileReadError;
      mSucceeded = mResult == host::kFileOk;
      if (!mSucceeded)
        reportError(reply ? "CommandChannel: the listing failed: " + replyLine(reply, mLastText)
                          : std::string("CommandChannel: the listing failed"));
      break;
    case ChannelState::get_file:
      mResult = mDownload ? mDownload->finish(reply) : host::kFileReadError;
      if (mAbortResult != 0 && mResult == host::kFileOk) mResult = mAbortResult;
      mSucceeded = mResult == host::kFileOk;
      reportTransferFailure("download of", reply);
      break;
    case ChannelState::put_file:
      mResult = mUpload ? mUpload->finish(reply) : host::kFileWriteError;
      if (mAbortResult != 0 && mResult == host::kFileOk) mResult = mAbortResult;
      mSucceeded = mResult == host::kFileOk;
      reportTransferFailure("upload of", reply);
      break;
    default:
      break;
  }
}

void CommandChannel::reportTransferFailure(const char* what, int reply) {
  // The host shows only the result code; the log says what happened. A
  // cancel is the user's own doing and needs no error line.
  if (mSucceeded || mResult == host::kFileUserAbort) return;
  std::string why;
  if (mResult == host::kFileWriteError && mState == ChannelState::get_file)
    why = "the local file " + mLocalPath + " could not be written";
  else if (reply != 0)
    why = "the server answered " + replyLine(reply, mLastText);
  else
    why = "the transfer broke off before the server confirmed it";
  reportError(std::string("CommandChannel: the ") + what + " " + mFileName + " failed: " + why);
}
