// Listings and transfers: PASV, the data channel of each kind, TLS on it,
// ABOR, and the decision on the transfer's result.
#include <cerrno>
#include <cstring>

#include "ace/Connector.h"
#include "ace/Reactor.h"
#include "wire/ftp_limits.h"
#include "ftp/command_argument.h"
#include "ftp/CommandChannel.h"
#include "ftp/pasv_reply.h"
#include "ftp/ServerNameCodec.h"
#include "ftp/tls_client_context.h"
#include "ftp/error_report.h"
#include "log/CLog.h"
#include "transfer/DownloadTarget.h"
#include "transfer/PasvDirDataChannel.h"
#include "transfer/PasvGetFileDataChannel.h"
#include "transfer/PasvPutFileDataChannel.h"
#include "transfer/UploadSource.h"

using error_report::replyLine;
using error_report::reportError;

namespace {

// The size in a 150 reply: "... (12345 bytes)" (vsftpd, proftpd).
bool announcedSize(const std::string& text, uint64_t& size) {
  const size_t unit = text.rfind(" bytes)");
  if (unit == std::string::npos) return false;
  const size_t open = text.rfind('(', unit);
  if (open == std::string::npos || open + 1 == unit || unit - open > 21) return false;
  uint64_t value = 0;
  for (size_t i = open + 1; i < unit; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + static_cast<uint64_t>(text[i] - '0');
  }
  size = value;
  return true;
}

}  // namespace

void CommandChannel::closeDataChannel() {
  if (!mDataChannel) return;
  PasvDataChannel* channel = mDataChannel;
  // Its handle_close reports the Barrier (clearing mDataChannel) and deletes
  // it: at once, or, when this runs from inside the channel's own reactor
  // call (its abort), as soon as that call has returned.
  channel->closeChannel();
  mDataChannel = nullptr;
}

const DataOutcome* CommandChannel::currentOutcome() const {
  switch (mState) {
    case ChannelState::directory_list: return &mTransfer.listOutcome;
    case ChannelState::get_file: return mTransfer.download ? &mTransfer.download->outcome() : nullptr;
    case ChannelState::put_file: return mTransfer.upload ? &mTransfer.upload->outcome() : nullptr;
    default: return nullptr;
  }
}

DataOutcome* CommandChannel::currentOutcome() {
  return const_cast<DataOutcome*>(static_cast<const CommandChannel*>(this)->currentOutcome());
}

void CommandChannel::destroyConnectors() { mDataConnector.reset(); }

bool CommandChannel::protectsData() const { return mSettings.protectsData(); }

void CommandChannel::sendPasv() {
  mBarrierCount = 2;  // the final reply and the data channel's end
  mTransfer.sentEpsv = mExtendedPassive;
  if (mExtendedPassive) getLog().log("EPSV");
  sendRaw(mExtendedPassive ? "EPSV\r\n" : "PASV\r\n");
}

void CommandChannel::beginTransfer(ChannelState state) {
  beginExchange(state);
  mTransfer = TransferState();
}

bool CommandChannel::nameSendable(const char* command, const std::string& name) const {
  // Checked before "PASV": a transfer that cannot name its file must not
  // leave a data connection open.
  std::string converted;
  return mNames == nullptr || mNames->toServer(command, name, converted);
}

bool CommandChannel::listDirectory(DirEntryList* target, ListingCommand command) {
  mListingRefused = false;
  if (mClosed) {
    mExchangeResult = ExchangeResult::closed();
    return false;
  }
  beginTransfer(ChannelState::directory_list);
  mTransfer.listTarget = target;
  mTransfer.machineListing = command == ListingCommand::kMlsd;
  mResult = host::kFileReadError;
  sendPasv();
  return !mClosed;
}

bool CommandChannel::startGet(const std::string& name, DownloadTarget& target, const host::RemoteInfo* info,
                              uint64_t restartAt) {
  mResult = host::kFileReadError;
  if (mClosed || !argumentIsSafe("RETR", name) || !nameSendable("RETR", name)) {
    mExchangeResult = mClosed ? ExchangeResult::closed() : ExchangeResult::notSent();
    return false;
  }
  beginTransfer(ChannelState::get_file);
  mTransfer.fileName = name;
  mTransfer.localPath = target.path();
  mTransfer.remoteInfo = info;
  mTransfer.restartAt = restartAt;
  mTransfer.download = &target;
  sendPasv();
  return !mClosed;
}

bool CommandChannel::startPut(const std::string& name, UploadSource& source, uint64_t restartAt) {
  mResult = host::kFileWriteError;
  if (mClosed || !argumentIsSafe("STOR", name) || !nameSendable("STOR", name)) {
    mExchangeResult = mClosed ? ExchangeResult::closed() : ExchangeResult::notSent();
    return false;
  }
  beginTransfer(ChannelState::put_file);
  mTransfer.fileName = name;
  mTransfer.localPath = source.path();
  mTransfer.restartAt = restartAt;
  mTransfer.upload = &source;
  sendPasv();
  return !mClosed;
}

template <class Channel>
struct CommandChannel::DataConnectorOf : CommandChannel::DataConnector {
  explicit DataConnectorOf(ACE_Reactor* reactor) : connector(reactor, 0) {}
  ACE_SSL_SOCK_Connector2& tls() override { return connector.connector(); }
  ACE_Connector<Channel, ACE_SSL_SOCK_Connector2> connector;
};

template <class Channel, class Setup>
int CommandChannel::connectDataChannel(const ACE_INET_Addr& address, Setup setup) {
  // ACE_Svc_Handler's own operator new allocates with new char[] and its
  // operator delete (called only if the constructor throws) frees with
  // delete[]: a matched pair, but GCC sees only the global operators once
  // both are inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
  auto* channel = new Channel();
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
  setup(*channel, protectsData());
  channel->peer().initialise_SSL_Context(mDataContext);
  channel->peer().useSSL() = false;
  channel->peer().setExpectedHost(mSettings.host);
  mDataChannel = channel;
  mTransfer.dataChannelCreated = true;
  auto holder = std::make_unique<DataConnectorOf<Channel>>(reactor());
  auto& connector = holder->connector;
  mDataConnector = std::move(holder);
  ACE_Synch_Options options(ACE_Synch_Options::USE_TIMEOUT, ftp_limits::connectTimeout());
  return connector.connect(channel, address, options);
}

bool CommandChannel::openDataChannel(int code, const std::string& text) {
  PasvAddress pasv;
  const bool read = code == 229 ? parseEpsvReply(text, pasv.port) : parsePasvReply(text, pasv);
  if (!read) {
    reportError("CommandChannel: the server's passive address cannot be read: " + std::to_string(code) + " " +
                text);
    noteFailure(ExchangeResult::reply(code, text));
    return false;
  }
  // The data connection always goes to the server of the control
  // connection: a 227 reply must not steer it to another host.
  ACE_INET_Addr server;
  peer().get_remote_addr(server);
  char serverHost[INET6_ADDRSTRLEN] = {0};
  server.get_host_addr(serverHost, sizeof serverHost);
  if (code == 227 && pasv.host != serverHost)
    getLog() << "CommandChannel: the server named " << pasv.host << " for the data connection; connecting to "
             << serverHost << " instead" << endLog;
  ACE_INET_Addr address(server);
  address.set_port_number(pasv.port);

  int result = -1;
  TransferState& t = mTransfer;
  switch (mState) {
    case ChannelState::directory_list:
      result = connectDataChannel<PasvDirDataChannel>(address, [&](PasvDirDataChannel& channel, bool secure) {
        channel.setup(t.listTarget, this, secure, &t.listOutcome, t.machineListing);
      });
      break;
    case ChannelState::get_file:
      result = connectDataChannel<PasvGetFileDataChannel>(address, [&](PasvGetFileDataChannel& channel, bool secure) {
        channel.setup(t.fileName, t.remoteInfo, t.download, mCallbacks, this, secure);
      });
      break;
    case ChannelState::put_file:
      result = connectDataChannel<PasvPutFileDataChannel>(address, [&](PasvPutFileDataChannel& channel, bool secure) {
        channel.setup(t.fileName, t.upload, mCallbacks, this, secure);
      });
      break;
    default:
      return false;
  }
  if (result == -1) {
    // The connector has closed the channel, which counted its party.
    reportError(std::string("CommandChannel: the data connection to ") + serverHost + ":" +
                std::to_string(pasv.port) + " failed: " + std::strerror(errno));
    noteFailure(ExchangeResult::closed());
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
  if (mDataConnector->tls().startSSL(mDataChannel->peer(), &limit) != 0) {
    if (DataOutcome* outcome = currentOutcome()) outcome->noteFailure("TLS on the data connection failed");
    reportError("CommandChannel: TLS on the data connection failed");
    noteFailure(ExchangeResult::tls());
    closeDataChannel();
    return false;
  }
  // Someone on the path could answer the data connection in the server's
  // place; only the certificate the user accepted for the control
  // connection may serve it (a resumed session carries that one).
  X509* presented = SSL_get1_peer_certificate(mDataChannel->peer().ssl());
  const bool same = presented && mControlCertificate && X509_cmp(presented, mControlCertificate.get()) == 0;
  X509_free(presented);
  if (!same) {
    const char* why = "the data connection presented a certificate that is not the certificate of the control "
                      "connection";
    if (DataOutcome* outcome = currentOutcome()) {
      outcome->networkFailed = true;
      outcome->noteFailure(why);
    }
    reportError(std::string("CommandChannel: ") + why + "; refused");
    noteFailure(ExchangeResult::tls());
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
  if (mTransfer.aborting) return handleAbortReply(code);
  const bool passiveReply = mTransfer.sentEpsv ? code == 229 : code == 227;
  if (mTransfer.sentEpsv && code >= 500 && !mTransfer.dataChannelCreated && !mTransfer.started) {
    getLog().log("CommandChannel: the server refused EPSV (" + replyLine(code, text) +
                 "); using PASV on this connection");
    mExtendedPassive = false;
    sendPasv();
    return true;
  }
  if (passiveReply && !mTransfer.dataChannelCreated && !mTransfer.started) {
    if (!openDataChannel(code, text)) {
      // Nothing more to wait for than this exchange's end.
      mBarrierCount = 1;
      mTransfer.finalReply = 0;
      return false;
    }
    if (mTransfer.restartAt > 0) {
      // Sent here, right before the command it is for: servers forget the
      // offset at other commands (PASV among them, on some).
      const std::string offset = std::to_string(mTransfer.restartAt);
      getLog().log("REST " + offset);
      mTransfer.restPending = true;
      return sendLine("REST ", offset);
    }
    return sendTransferCommand();
  }
  if (mTransfer.restPending && code >= 200) {
    mTransfer.restPending = false;
    if (code == 350) return sendTransferCommand();
    mTransfer.restRefused = true;
    if (mState == ChannelState::put_file) {
      // Appending continues the remote file at its end, which is where it
      // was measured.
      getLog().log("CommandChannel: the server does not take REST before STOR (" + replyLine(code, text) +
                   "); appending with APPE");
      mTransfer.append = true;
      return sendTransferCommand();
    }
    // The session decides what the host hears of it.
    getLog().log("CommandChannel: the server does not resume the download of " + mTransfer.fileName + ": " +
                 replyLine(code, text));
    mTransfer.finalReply = code;
    if (mDataChannel) closeDataChannel();
    return false;
  }
  if (code == 150 || code == 125) {
    // 125 (connection already open) starts the transfer as 150 does.
    mTransfer.started = true;
    if (mDataChannel && protectsData() && !startDataTls()) return true;  // the server will answer
    if (mState == ChannelState::get_file && mTransfer.download) {
      mTransfer.download->beginTransfer();
      uint64_t announced = 0;
      // After a REST servers differ in what they count; only a whole file's
      // size is taken.
      if (mTransfer.restartAt == 0 && announcedSize(text, announced)) mTransfer.download->announced(announced);
    }
    if (mState == ChannelState::put_file && mDataChannel)
      static_cast<PasvPutFileDataChannel*>(mDataChannel)->startSending();
    return true;
  }
  if (code < 200) return true;
  mTransfer.finalReply = code;
  if (mState == ChannelState::directory_list && code >= 500 && !mTransfer.started) mListingRefused = true;
  if (!mTransfer.dataChannelCreated) mBarrierCount = 1;
  // A refusal, or a failure the server reports: the data connection has
  // nothing more to give.
  else if (code >= 400 && mDataChannel) closeDataChannel();
  return false;
}

bool CommandChannel::sendTransferCommand() {
  std::string command;
  std::string argument;
  if (mState == ChannelState::directory_list) command = mTransfer.machineListing ? "MLSD" : "LIST";
  else {
    command = mState == ChannelState::get_file ? "RETR " : mTransfer.append ? "APPE " : "STOR ";
    argument = mTransfer.fileName;
  }
  getLog().log(command + argument);
  return sendLine(command, argument);
}

bool CommandChannel::handleAbortReply(int code) {
  // Servers answer an aborted transfer in their own ways: 426 then 226
  // (proftpd), 426 or 226 then 225 (vsftpd), a last 150 line and nothing for
  // the ABOR (pure-ftpd), or a refusal of the garbled line. Only the reply to
  // the NOOP sent behind the ABOR tells that all of them are in; everything
  // before it belongs to this exchange, so the next command gets its own.
  if (code == 200) {
    mTransfer.aborting = false;
    return false;
  }
  // A preliminary reply now starts nothing: the local file stays closed.
  if (code < 200) return true;
  // The first final reply is the transfer's own.
  if (mTransfer.finalReply == 0) mTransfer.finalReply = code;
  if (code >= 400 && mDataChannel) closeDataChannel();
  return true;
}

void CommandChannel::abort(int result) {
  getLog().debug("abort...");
  if (mTransfer.abortResult == 0) mTransfer.abortResult = result;
  if (mTransfer.aborting || mClosed) return;
  mTransfer.aborting = true;
  // The control side ends with the NOOP's reply. When the transfer's final
  // reply has already counted, that reply is one more party.
  if (mTransfer.finalReply != 0) ++mBarrierCount;
  // Telnet interrupt process and data mark, then the command and the fence.
  // A send that fails has closed the connection and said so: the rest
  // would only repeat it.
  if (!sendRaw(std::string("\xFF\xF4", 2)) || !sendRaw(std::string("\xFF\xF2", 2))) return;
  getLog().log("ABOR");
  if (!sendRaw("ABOR\r\n")) return;
  getLog().log("NOOP");
  sendRaw("NOOP\r\n");
}

void CommandChannel::decideTransferResult() {
  int reply = mTransfer.finalReply;
  switch (mState) {
    case ChannelState::directory_list:
      mResult = (confirmsTransfer(reply) && mTransfer.listOutcome.completed && !mTransfer.listOutcome.networkFailed)
                    ? host::kFileOk
                    : host::kFileReadError;
      if (mResult != host::kFileOk) {
        const std::string why = "CommandChannel: the listing failed: " + failureCause(reply);
        // A machine listing that fails is tried again with LIST: no error yet.
        if (mTransfer.machineListing)
          getLog().log(why);
        else
          reportError(why);
      }
      break;
    case ChannelState::get_file:
      mResult = mTransfer.download ? mTransfer.download->finish(reply) : host::kFileReadError;
      if (mTransfer.abortResult != 0 && mResult == host::kFileOk) mResult = mTransfer.abortResult;
      reportTransferFailure("download of", reply);
      break;
    case ChannelState::put_file:
      mResult = mTransfer.upload ? mTransfer.upload->finish(reply) : host::kFileWriteError;
      if (mTransfer.abortResult != 0 && mResult == host::kFileOk) mResult = mTransfer.abortResult;
      reportTransferFailure("upload of", reply);
      break;
    default:
      return;
  }
  recordTransferResult(reply);
}

void CommandChannel::recordTransferResult(int reply) {
  if (mResult == host::kFileOk) {
    mExchangeResult = ExchangeResult::ok(reply, mLastText);
    return;
  }
  const bool localFileFailed = (mState == ChannelState::get_file && mResult == host::kFileWriteError) ||
                               (mState == ChannelState::put_file && mResult == host::kFileReadError);
  if (mResult == host::kFileUserAbort) noteFailure(ExchangeResult::cancelled());
  else if (localFileFailed) noteFailure(ExchangeResult::localFile());
  else if (reply != 0 && !confirmsTransfer(reply)) noteFailure(ExchangeResult::reply(reply, mLastText));
  else noteFailure(ExchangeResult::closed());
}

void CommandChannel::reportTransferFailure(const char* what, int reply) {
  // The host shows only the result code; the log says what happened. A
  // cancel is the user's own doing and needs no error line.
  if (mResult == host::kFileOk || mResult == host::kFileUserAbort) return;
  std::string why;
  if (mResult == host::kFileWriteError && mState == ChannelState::get_file)
    why = "the local file " + mTransfer.localPath + " could not be written";
  else
    why = failureCause(reply);
  reportError(std::string("CommandChannel: the ") + what + " " + mTransfer.fileName + " failed: " + why);
}

std::string CommandChannel::failureCause(int reply) const {
  // The server's refusal, when it refused; otherwise what went wrong on the
  // data side, even when the server confirmed the transfer (its 226 only
  // says that it sent, not that the bytes arrived).
  if (reply != 0 && !confirmsTransfer(reply)) return "the server answered " + replyLine(reply, mLastText);
  const DataOutcome* outcome = currentOutcome();
  if (outcome && !outcome->failure.empty()) return outcome->failure;
  if (reply == 0) return "the transfer broke off before the server confirmed it";
  if (!mTransfer.dataChannelCreated) return "no data connection was opened";
  return "the data connection ended before the transfer was complete";
}
