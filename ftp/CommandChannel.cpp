#include "ftp/CommandChannel.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "ace/Reactor.h"
#include "ace/Thread.h"
#include "wire/ftp_limits.h"
#include "ftp/command_argument.h"
#include "ftp/ServerNameCodec.h"
#include "ftp/error_report.h"
#include "log/CLog.h"
#include "transfer/PasvDataChannel.h"
#include "transfer/DownloadTarget.h"
#include "transfer/UploadSource.h"

using error_report::reportError;

namespace {

std::string secondsText(const ACE_Time_Value& limit) {
  char text[32];
  return ftp_limits::secondsText(limit, text);
}

}  // namespace

CommandChannel::CommandChannel(ACE_Reactor* reactor) : Base(nullptr, nullptr, reactor) {}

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
  mTransfer.aborting = false;
  mClosed = false;
  mBarrierCount = 0;
  mExchangeEnded = false;
  mDataChannel = nullptr;
  mLoginCompleted = false;
  mDataSessionResumed = false;
  mReader.reset();
  mExchangeResult = ExchangeResult();
  mState = ChannelState::login;
  mLoginStep = LoginStep::greeting;
  mControlCertificate.reset();
  // The lines of one read are queued before any is handled (see
  // receiveReplies for how much one read takes).
  msg_queue()->high_water_mark(kMaxBytesPerRead * 4);
  msg_queue()->low_water_mark(kMaxBytesPerRead * 4);
  // The greeting is the first reply awaited; the login has its own limit.
  armReplyLimit();
  mLoginDeadline = ftp_limits::limitClock() + ftp_limits::loginTimeout();
  return 0;
}

void CommandChannel::armReplyLimit() {
  mAwaitingReply = true;
  mReplyDeadline = ftp_limits::limitClock() + ftp_limits::replyTimeout();
  mBytesSinceFinal = 0;
  mPreliminarySinceFinal = 0;
}

void CommandChannel::finalReplyArrived() {
  mAwaitingReply = false;
  mBytesSinceFinal = 0;
  mPreliminarySinceFinal = 0;
}

bool CommandChannel::replyLimitRuns() const {
  // While the data of a transfer flows the data connection's stall watch
  // governs: a large file takes as long as it takes.
  return mAwaitingReply && !(mDataChannel && mTransfer.started);
}

bool CommandChannel::isConnected() const { return !mClosed && mLoginCompleted && mState != ChannelState::failed; }

bool CommandChannel::inTransfer() const {
  return mState == ChannelState::directory_list || mState == ChannelState::get_file ||
         mState == ChannelState::put_file;
}

// ---------------------------------------------------------------- exchanges

void CommandChannel::beginExchange(ChannelState state) {
  destroyConnectors();
  mState = state;
  mExchangeEnded = false;
  mBarrierCount = 1;
  mLastCode = 0;
  mLastText.clear();
  mExchangeResult = ExchangeResult();
}

void CommandChannel::noteFailure(ExchangeResult failure) {
  if (mExchangeResult.isOk()) mExchangeResult = std::move(failure);
}

void CommandChannel::countDown() {
  getLog() << "CommandChannel::Barrier: " << mBarrierCount << endDebug;
  if (--mBarrierCount <= 0) endExchange();
}

void CommandChannel::Barrier() {
  // Only a data channel calls this; it is gone once the call returns.
  mDataChannel = nullptr;
  const DataOutcome* outcome = currentOutcome();
  if (outcome && outcome->stalled && mInExchange && !mExchangeEnded) {
    // The server may still answer the transfer at any time, and that reply
    // would answer the next command: the connection is given up now rather
    // than after a second wait.
    noteFailure(ExchangeResult::timedOut());
    closeConnection();
    return;
  }
  // The final reply is awaited from the end of the data on.
  if (mAwaitingReply) mReplyDeadline = ftp_limits::limitClock() + ftp_limits::replyTimeout();
  countDown();
}

void CommandChannel::endExchange() {
  if (mExchangeEnded) return;
  mExchangeEnded = true;
  if (inTransfer()) {
    decideTransferResult();
    // The connectors may be on the call stack (a failed connect closes its
    // handler from inside connect()); they go at the next exchange.
    if (mState != ChannelState::failed) mState = ChannelState::logged_in;
  }
}

void CommandChannel::endExchangeBroken() {
  mExchangeEnded = true;
  if (inTransfer()) decideTransferResult();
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
    if (limitReached()) {
      ok = false;
      closeConnection();
      break;
    }
    ACE_Time_Value wait = timeToNextLimit();
    int events = r->handle_events(wait);
    if (mExchangeEnded) break;
    if (events < 0 && errno != EINTR) {
      reportError(std::string("CommandChannel: waiting for the server failed: ") + std::strerror(errno));
      noteFailure(ExchangeResult::closed());
      ok = false;
      closeConnection();
      break;
    }
  }
  if (!mExchangeEnded) {
    // Closed or timed out: whatever was running has failed.
    ok = false;
    closeDataChannel();
    endExchangeBroken();
  }
  mInExchange = false;
  return ok && !mClosed;
}

bool CommandChannel::loginRuns() const {
  return !mLoginCompleted && (mState == ChannelState::login || mState == ChannelState::logging_in);
}

bool CommandChannel::limitReached() {
  const ACE_Time_Value now = ftp_limits::limitClock();
  if (loginRuns() && now >= mLoginDeadline) {
    reportError("CommandChannel: the login did not complete within " + secondsText(ftp_limits::loginTimeout()) +
                ": timed out");
    noteFailure(ExchangeResult::timedOut());
    return true;
  }
  if (replyLimitRuns() && now >= mReplyDeadline) {
    reportError("CommandChannel: no answer from the server within " + secondsText(ftp_limits::replyTimeout()) +
                ": timed out");
    noteFailure(ExchangeResult::timedOut());
    return true;
  }
  return false;
}

ACE_Time_Value CommandChannel::timeToNextLimit() const {
  const ACE_Time_Value now = ftp_limits::limitClock();
  // Without a limit running (data flowing) the loop still comes round now
  // and then; the data channel's stall watch is a reactor timer.
  ACE_Time_Value wait = ftp_limits::replyTimeout();
  if (replyLimitRuns()) wait = std::min(wait, mReplyDeadline - now);
  if (loginRuns()) wait = std::min(wait, mLoginDeadline - now);
  // Time the host had control does not count, so a limit may be further off
  // than the wait: the loop then just waits again.
  return std::max(wait, ACE_Time_Value(0, 1000));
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
    // The reactor closes the channel when a read finds the connection gone;
    // the channel's own closes (a limit, a refusal) have said why already.
    if (mask != ACE_Event_Handler::ALL_EVENTS_MASK)
      reportError("CommandChannel: the connection to the server was lost");
    else
      getLog().log("CommandChannel: the connection to the server has closed");
    noteFailure(ExchangeResult::closed());
    endExchangeBroken();
  }
  mTransfer.aborting = false;
  return 0;
}

void CommandChannel::abandonConnection() {
  if (mDataChannel) mDataChannel->peer().dropTlsSilently();
  peer().dropTlsSilently();
  closeConnection();
}

void CommandChannel::closeConnection() {
  if (peer().get_handle() != ACE_INVALID_HANDLE || !mClosed)
    handle_close(peer().get_handle(), ACE_Event_Handler::ALL_EVENTS_MASK);
}

// ---------------------------------------------------------------- sending

bool CommandChannel::sendRaw(const std::string& bytes) {
  ACE_Time_Value limit = ftp_limits::replyTimeout();
  iovec iov[1];
  iov[0].iov_base = const_cast<char*>(bytes.data());
  iov[0].iov_len = bytes.size();
  if (peer().sendv_n(iov, 1, &limit) != static_cast<ssize_t>(bytes.size())) {
    const bool timedOut = errno == ETIME;
    reportError(std::string("CommandChannel: sending to the server failed") + (timedOut ? ": timed out" : ""));
    noteFailure(timedOut ? ExchangeResult::timedOut() : ExchangeResult::closed());
    closeConnection();
    return false;
  }
  armReplyLimit();
  return true;
}

bool CommandChannel::sendLine(const std::string& command, const std::string& argument) {
  std::string name = command;
  while (!name.empty() && name.back() == ' ') name.pop_back();
  if (!argumentIsSafe(name.c_str(), argument)) {
    noteFailure(ExchangeResult::notSent());
    return false;
  }
  if (mClosed) {
    noteFailure(ExchangeResult::closed());
    return false;
  }
  std::string converted = argument;
  if (mNames && !mNames->toServer(name, argument, converted)) {
    noteFailure(ExchangeResult::notSent());
    return false;
  }
  // RFC 959 ends every command with CR LF; proftpd does not take a bare LF.
  return sendRaw(command + converted + "\r\n");
}
