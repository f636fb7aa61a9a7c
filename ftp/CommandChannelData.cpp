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

void CommandChannel::closeDataChannel() {
  closeListener();
  if (!mData.channel) return;
  PasvDataChannel* channel = mData.channel;
  // Its handle_close reports the Barrier (clearing mDataChannel) and deletes
  // it: at once, or, when this runs from inside the channel's own reactor
  // call (its abort), as soon as that call has returned.
  channel->closeChannel();
  mData.channel = nullptr;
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

void CommandChannel::destroyConnectors() {
  closeListener();
  mData.listener.reset();
  mData.connector.reset();
}

bool CommandChannel::protectsData() const { return mSettings.protectsData(); }

void CommandChannel::sendPasv(const std::string& command) {
  mExchange.barrierCount = 2;  // the final reply and the data channel's end
  mData.extendedPassive = mTransfer.steps.extendedPassive();
  if (mData.extendedPassive) getLog().log(command);
  sendRaw(command + "\r\n");
}

bool CommandChannel::startTransfer(ChannelState state, Transfer transfer, TransferSequence::Plan plan,
                                   const RemoteName* name) {
  // Checked before "PASV": a transfer that cannot name its file must not
  // leave a data connection open.
  if (mClosed || (name != nullptr && !name->sendable())) {
    mExchange.result = mClosed ? ExchangeResult::closed() : ExchangeResult::notSent();
    mExchange.ended = true;
    return false;
  }
  beginExchange(state);
  mTransfer = std::move(transfer);
  if (name != nullptr) {
    plan.name = name->leaf();
    plan.sentName = name->serverLeaf();
  }
  plan.extendedPassive = mData.extendedPassive;
  plan.protectsData = protectsData();
  const DataConnectionMode mode = mSettings.dataConnection.mode;
  plan.active = mode == DataConnectionMode::active || (mode == DataConnectionMode::automatic && mData.activeFromNowOn);
  plan.extendedActive = mData.extendedActive;
  plan.fallBackToActive = mode == DataConnectionMode::automatic && !plan.active;
  TransferAction first = mTransfer.steps.begin(std::move(plan));
  // No reply will come for a start that went no further (no listener).
  if (!carryOut(std::move(first), TransferStep::ended, 0, std::string()) && !mClosed) countDown();
  return !mClosed;
}

bool CommandChannel::listDirectory(DirEntryList* target, ListingCommand command) {
  Transfer listing;
  listing.listTarget = target;
  TransferSequence::Plan plan;
  plan.kind = TransferKind::listing;
  plan.listCommand = command == ListingCommand::kMlsd ? "MLSD" : command == ListingCommand::kListAll ? "LIST -a" : "LIST";
  mLastListCommand = plan.listCommand;
  return startTransfer(ChannelState::directory_list, std::move(listing), std::move(plan), nullptr);
}

bool CommandChannel::startGet(const RemoteName& name, DownloadTarget& target, const host::RemoteInfo* info,
                              uint64_t restartAt) {
  Transfer download;
  download.remoteInfo = info;
  download.download = &target;
  TransferSequence::Plan plan;
  plan.kind = TransferKind::download;
  plan.restartAt = restartAt;
  return startTransfer(ChannelState::get_file, std::move(download), std::move(plan), &name);
}

bool CommandChannel::startPut(const RemoteName& name, UploadSource& source, uint64_t restartAt) {
  Transfer upload;
  upload.upload = &source;
  TransferSequence::Plan plan;
  plan.kind = TransferKind::upload;
  plan.restartAt = restartAt;
  return startTransfer(ChannelState::put_file, std::move(upload), std::move(plan), &name);
}

template <class Channel>
struct CommandChannel::DataConnectorOf : CommandChannel::DataConnector {
  explicit DataConnectorOf(ACE_Reactor* reactor) : connector(reactor, 0) {}
  ACE_SSL_SOCK_Connector2& tls() override { return connector.connector(); }
  ACE_Connector<Channel, ACE_SSL_SOCK_Connector2> connector;
};

template <class Channel, class Setup>
Channel* CommandChannel::newDataChannel(Setup setup) {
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
  channel->reactor(reactor());
  channel->peer().initialise_SSL_Context(mData.context);
  channel->peer().useSSL() = false;
  channel->peer().setExpectedHost(serverIdentityOf(mSettings).host);
  mData.channel = channel;
  return channel;
}

template <class Use>
int CommandChannel::withNewDataChannel(Use use) {
  Transfer& t = mTransfer;
  switch (mState) {
    case ChannelState::directory_list:
      return use(newDataChannel<PasvDirDataChannel>([&](PasvDirDataChannel& channel, bool secure) {
        channel.setup(t.listTarget, this, secure, &t.listOutcome, t.steps.machineListing());
      }));
    case ChannelState::get_file:
      return use(newDataChannel<PasvGetFileDataChannel>([&](PasvGetFileDataChannel& channel, bool secure) {
        channel.setup(t.steps.name(), t.remoteInfo, t.download, mCallbacks, this, secure);
      }));
    case ChannelState::put_file:
      return use(newDataChannel<PasvPutFileDataChannel>([&](PasvPutFileDataChannel& channel, bool secure) {
        channel.setup(t.steps.name(), t.upload, mCallbacks, this, secure);
      }));
    default:
      return -1;
  }
}

void CommandChannel::newWaitingDataChannel() {
  withNewDataChannel([](PasvDataChannel*) { return 0; });
}

template <class Channel>
int CommandChannel::connectDataChannel(Channel* channel, const ACE_INET_Addr& address, uint16_t port) {
  auto holder = std::make_unique<DataConnectorOf<Channel>>(reactor());
  auto& connector = holder->connector;
  connector.connector().tunnelThrough(mSettings.proxy, mSettings.host, port);
  mData.connector = std::move(holder);
  ACE_Synch_Options options(ACE_Synch_Options::USE_TIMEOUT, ftp_limits::connectTimeout());
  return connector.connect(channel, address, options);
}

bool CommandChannel::openDataChannel(int code, const std::string& text) {
  PasvAddress pasv;
  const bool read = code == 229 ? parseEpsvReply(text, pasv.port) : parsePasvReply(text, pasv);
  if (!read) {
    reportError("CommandChannel: the server's passive address cannot be read: " + std::to_string(code) + " " +
                text);
    noteFailure(ExchangeResult::dataConnection());
    return false;
  }
  // The data connection always goes to the peer of the control connection:
  // a 227 reply must not steer it to another host. Through a tunnelling
  // proxy that peer is the proxy, asked for the server's name at the
  // reply's port; through a USER@HOST proxy it is the proxy itself.
  const bool tunnel = mSettings.proxy.tunnels();
  ACE_INET_Addr server;
  peer().get_remote_addr(server);
  char serverHost[INET6_ADDRSTRLEN] = {0};
  server.get_host_addr(serverHost, sizeof serverHost);
  if (code == 227 && !tunnel && pasv.host != serverHost)
    getLog() << "CommandChannel: the server named " << pasv.host << " for the data connection; connecting to "
             << serverHost << " instead" << endLog;
  ACE_INET_Addr address(server);
  if (!tunnel) address.set_port_number(pasv.port);

  if (!inTransfer()) return false;
  const int result =
      withNewDataChannel([&](auto* channel) { return connectDataChannel(channel, address, pasv.port); });
  if (result == -1) {
    // The connector has closed the channel, which counted its party.
    const int failure = errno;
    std::string why;
    if (tunnel) {
      const std::string refusal = mData.connector ? mData.connector->tls().tunnelFailure() : std::string();
      why = "CommandChannel: the data connection to " + mSettings.host + ":" + std::to_string(pasv.port) +
            " through " + mSettings.proxy.describe() + " failed: " + (refusal.empty() ? std::strerror(failure) : refusal);
    } else {
      why = std::string("CommandChannel: the data connection to ") + serverHost + ":" + std::to_string(pasv.port) +
            " failed: " + std::strerror(failure);
    }
    // An automatic session goes on in active mode: no failure yet.
    if (mTransfer.steps.mayFallBackToActive()) {
      getLog().log(why);
    } else {
      reportError(why);
      // The control connection is still up: only the data connection failed.
      noteFailure(ExchangeResult::dataConnection());
    }
    mData.channel = nullptr;
    return false;
  }
  return true;
}

bool CommandChannel::startDataTls() {
  if (!mData.channel) return false;
  // Resume the control connection's session: vsftpd and proftpd refuse a
  // protected data connection that does not. Under TLS 1.3 that is a ticket
  // the server sent after an earlier handshake, each used once.
  SSL_SESSION* session = takeSessionForResumption(mData.context);
  if (!session) session = peer().get1Session();
  mData.channel->peer().setResumeSession(session);
  if (session) SSL_SESSION_free(session);
  ACE_Time_Value limit = ftp_limits::connectTimeout();
  // The client's handshake also on a connection the server opened (active).
  if (mData.channel->peer().startSSL(&limit) != 0) {
    if (DataOutcome* outcome = currentOutcome()) outcome->noteFailure("TLS on the data connection failed");
    reportError("CommandChannel: TLS on the data connection failed");
    noteFailure(ExchangeResult::tls());
    closeDataChannel();
    return false;
  }
  // Someone on the path could answer the data connection in the server's
  // place; only the certificate the user accepted for the control
  // connection may serve it (a resumed session carries that one).
  X509* presented = SSL_get1_peer_certificate(mData.channel->peer().ssl());
  const bool same =
      presented && mData.controlCertificate && X509_cmp(presented, mData.controlCertificate.get()) == 0;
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
  mData.sessionResumed = mData.channel->peer().sessionReused();
  getLog() << "CommandChannel: data connection protected" << (mData.sessionResumed ? " (session resumed)" : "")
           << endDebug;
  return true;
}

bool CommandChannel::needsFreshTlsSession() const {
  SSL* control = peer().ssl();
  return protectsData() && mData.sessionResumed && control && SSL_version(control) >= TLS1_3_VERSION &&
         !hasSessionForResumption(mData.context);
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
  const TransferStep before = mTransfer.steps.step();
  return carryOut(mTransfer.steps.onReply(code, text), before, code, text);
}

bool CommandChannel::carryOut(TransferAction action, TransferStep step, int code, const std::string& text) {
  using Kind = TransferAction::Kind;
  TransferSequence& steps = mTransfer.steps;
  for (;;) {
    if (steps.step() != step) {
      getLog() << "CommandChannel: transfer " << transferStepName(step) << " -> " << transferStepName(steps.step())
               << endDebug;
      step = steps.step();
    }
    // What the steps learned of the server holds for the connection.
    mData.extendedActive = steps.extendedActive();
    if (steps.fellBackToActive()) mData.activeFromNowOn = true;
    if (!action.note.empty()) getLog().log(action.note);
    switch (action.kind) {
      case Kind::send_passive:
        sendPasv(action.command);
        return true;
      case Kind::listen:
        mExchange.barrierCount = 2;  // the final reply and the data channel's end
        action = listenForData() ? steps.listening(mData.announcedAddress, mData.listener->port())
                                 : steps.listenFailed();
        continue;
      case Kind::send_line:
        getLog().log(action.shown.empty() ? action.command + action.argument : action.shown);
        return sendServerLine(action.command, action.argument);
      case Kind::open_data:
        action = openDataChannel(code, text) ? steps.dataOpened() : steps.dataFailed();
        continue;
      case Kind::start_data_tls:
        // The server will answer a data connection that failed.
        if (mData.channel && !startDataTls()) return true;
        action = steps.dataProtected();
        continue;
      case Kind::begin_data:
        beginData(action);
        return true;
      case Kind::close_data:
        closeDataChannel();
        return action.next != Kind::end;
      case Kind::wait: return true;
      case Kind::end:
        if (action.alone) mExchange.barrierCount = 1;
        return false;
    }
    return false;
  }
}

void CommandChannel::beginData(const TransferAction& action) {
  if (mState == ChannelState::get_file && mTransfer.download) {
    mTransfer.download->beginTransfer();
    // A count that shows the server starts elsewhere stops it before a byte.
    if (action.sizeAnnounced && !mTransfer.download->announced(action.announcedSize, action.announcedAfterRestart)) {
      getLog().log("CommandChannel: " + mTransfer.download->outcome().failure + "; stopped");
      abort(host::kFileReadError);
    }
  }
  if (mState == ChannelState::put_file && mData.channel)
    static_cast<PasvPutFileDataChannel*>(mData.channel)->startSending();
}

void CommandChannel::abort(int result) {
  getLog().debug("abort...");
  if (mTransfer.abortResult == 0) mTransfer.abortResult = result;
  if (mClosed) return;
  const bool finalIn = mTransfer.steps.finalReply() != 0;
  const TransferStep before = mTransfer.steps.step();
  if (!mTransfer.steps.abort()) return;
  getLog() << "CommandChannel: transfer " << transferStepName(before) << " -> "
           << transferStepName(mTransfer.steps.step()) << endDebug;
  // The control side ends with the NOOP's reply. When the transfer's final
  // reply has already counted, that reply is one more party.
  if (finalIn) ++mExchange.barrierCount;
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
  using State = LocalFileOutcome::State;
  const int reply = mTransfer.steps.finalReply();
  LocalFileOutcome local;
  switch (mState) {
    case ChannelState::directory_list: {
      const DataOutcome& listing = mTransfer.listOutcome;
      if (confirmsTransfer(reply) && listing.completed && !listing.networkFailed) {
        local.state = State::kComplete;
        break;
      }
      const std::string why =
          "CommandChannel: the listing failed: " + failureCause(reply) + " (server " + mSettings.host + ")";
      // A machine listing that fails is tried again with LIST: no error yet.
      if (mTransfer.steps.machineListing())
        getLog().log(why);
      else
        reportError(why);
      break;
    }
    case ChannelState::get_file:
      if (mTransfer.download) local = mTransfer.download->finish(reply);
      break;
    case ChannelState::put_file:
      if (mTransfer.upload) local = mTransfer.upload->finish(reply);
      break;
    default:
      return;
  }
  // The data side stopped the transfer (a cancel, a write failure) even if
  // the rest looked whole.
  if (mTransfer.abortResult != 0 && local.state == State::kComplete)
    local.state = mTransfer.abortResult == host::kFileUserAbort ? State::kCancelled : State::kFailed;
  if (mState == ChannelState::get_file) reportTransferFailure("download of", reply, local);
  if (mState == ChannelState::put_file) reportTransferFailure("upload of", reply, local);
  recordTransferResult(reply, local);
}

void CommandChannel::recordTransferResult(int reply, const LocalFileOutcome& local) {
  using State = LocalFileOutcome::State;
  if (local.state == State::kComplete) mExchange.result = ExchangeResult::ok(reply, mExchange.lastText);
  else if (local.state == State::kCancelled) noteFailure(ExchangeResult::cancelled());
  else if (local.state == State::kFailed) noteFailure(ExchangeResult::localFile());
  else if (reply != 0 && !confirmsTransfer(reply)) noteFailure(ExchangeResult::reply(reply, mExchange.lastText));
  else noteFailure(ExchangeResult::closed());
  ExchangeResult::Transfer facts;
  facts.began = mTransfer.steps.began();
  facts.restRefused = mTransfer.steps.restRefused();
  facts.finalReply = reply;
  facts.local = local;
  mExchange.result.setTransfer(facts);
}

void CommandChannel::reportTransferFailure(const char* what, int reply, const LocalFileOutcome& local) {
  using State = LocalFileOutcome::State;
  // The host shows only the result code; the log says what happened. A
  // cancel is the user's own doing and needs no error line.
  if (local.state == State::kComplete || local.state == State::kCancelled) return;
  std::string why;
  if (local.state == State::kFailed && mState == ChannelState::get_file)
    why = "the local file " + mTransfer.download->path() + " could not be written";
  else
    why = failureCause(reply);
  reportError(std::string("CommandChannel: the ") + what + " " + mTransfer.steps.name() + " failed: " + why);
}

std::string CommandChannel::failureCause(int reply) const {
  // The server's refusal, when it refused; otherwise what went wrong on the
  // data side, even when the server confirmed the transfer (its 226 only
  // says that it sent, not that the bytes arrived).
  const DataOutcome* outcome = currentOutcome();
  // A transfer the client stopped: the server's answer to the ABOR says
  // nothing of why.
  if (mTransfer.abortResult != 0 && outcome && !outcome->failure.empty()) return outcome->failure;
  if (reply != 0 && !confirmsTransfer(reply)) return "the server answered " + replyLine(reply, mExchange.lastText);
  if (outcome && !outcome->failure.empty()) return outcome->failure;
  // No data connection was made, so nothing broke off.
  if (mTransfer.steps.dataRefused()) return "the data connection could not be opened";
  if (reply == 0) return "the transfer broke off before the server confirmed it";
  if (!mTransfer.steps.dataTried()) return "no data connection was opened";
  return "the data connection ended before the transfer was complete";
}
