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

ReplyLimits::Time microseconds(const ACE_Time_Value& value) {
  return ReplyLimits::Time(static_cast<int64_t>(value.sec()) * 1000000 + value.usec());
}

ACE_Time_Value asTimeValue(ReplyLimits::Time value) {
  const int64_t us = value.count();
  return ACE_Time_Value(static_cast<time_t>(us / 1000000), static_cast<suseconds_t>(us % 1000000));
}

// The limits' clock, `ahead` from now, as the reply limits count time.
ReplyLimits::Time onLimitClock(const ACE_Time_Value& ahead = ACE_Time_Value::zero) {
  return microseconds(ftp_limits::limitClock() + ahead);
}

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

const char* channelStateName(ChannelState state) {
  switch (state) {
    case ChannelState::login: return "login";
    case ChannelState::logging_in: return "logging_in";
    case ChannelState::logged_in: return "logged_in";
    case ChannelState::directory_change: return "directory_change";
    case ChannelState::directory_list: return "directory_list";
    case ChannelState::simple_command: return "simple_command";
    case ChannelState::get_file: return "get_file";
    case ChannelState::put_file: return "put_file";
    case ChannelState::failed: return "failed";
  }
  return "?";
}

void CommandChannel::setState(ChannelState state) {
  if (state == mState) return;
  getLog() << "CommandChannel: " << channelStateName(mState) << " -> " << channelStateName(state) << endDebug;
  mState = state;
}

int CommandChannel::open(void* argument) {
  getLog().debug("CommandChannel::open");
  if (Base::open(argument) == -1) return -1;
  mTransfer.steps.connectionClosed();
  mClosed = false;
  mExchange.barrierCount = 0;
  mExchange.ended = false;
  mData.channel = nullptr;
  mData.sessionResumed = false;
  mData.controlCertificate.reset();
  mReader.reset();
  mEcho.repliesEnded();
  mExchange.result = ExchangeResult();
  setState(ChannelState::login);
  mLogin.begin(mSettings.tls);
  // The lines of one read are queued before any is handled (see
  // receiveReplies for how much one read takes).
  msg_queue()->high_water_mark(kMaxBytesPerRead * 4);
  msg_queue()->low_water_mark(kMaxBytesPerRead * 4);
  // The greeting is the first reply awaited; the login has its own limit.
  armReplyLimit();
  mLimits.loginBegins(onLimitClock(ftp_limits::loginTimeout()));
  return 0;
}

void CommandChannel::armReplyLimit() { mLimits.commandSent(onLimitClock(ftp_limits::replyTimeout())); }

bool CommandChannel::replyLimitRuns() const {
  // While the data of a transfer flows the data connection's stall watch
  // governs: a large file takes as long as it takes.
  return !(mData.channel && mTransfer.steps.began());
}

bool CommandChannel::isConnected() const { return !mClosed && mLogin.completed() && mState != ChannelState::failed; }

bool CommandChannel::inTransfer() const {
  return mState == ChannelState::directory_list || mState == ChannelState::get_file ||
         mState == ChannelState::put_file;
}

// ---------------------------------------------------------------- exchanges

void CommandChannel::beginExchange(ChannelState state) {
  destroyConnectors();
  setState(state);
  mExchange.ended = false;
  mExchange.barrierCount = 1;
  mExchange.lastText.clear();
  mExchange.result = ExchangeResult();
}

void CommandChannel::noteFailure(ExchangeResult failure) {
  if (mExchange.result.isOk()) mExchange.result = std::move(failure);
}

void CommandChannel::countDown() {
  getLog() << "CommandChannel::Barrier: " << mExchange.barrierCount << endDebug;
  if (--mExchange.barrierCount <= 0) endExchange();
}

void CommandChannel::Barrier() {
  // Only a data channel calls this; it is gone once the call returns.
  mData.channel = nullptr;
  const DataOutcome* outcome = currentOutcome();
  if (outcome && outcome->stalled && mExchange.running && !mExchange.ended) {
    // The server may still answer the transfer at any time, and that reply
    // would answer the next command: the connection is given up now rather
    // than after a second wait.
    noteFailure(ExchangeResult::timedOut());
    closeConnection();
    return;
  }
  // The final reply is awaited from the end of the data on.
  mLimits.dataEnded(onLimitClock(ftp_limits::replyTimeout()));
  countDown();
}

void CommandChannel::endExchange() {
  if (mExchange.ended) return;
  mExchange.ended = true;
  if (inTransfer()) {
    decideTransferResult();
    // The connectors may be on the call stack (a failed connect closes its
    // handler from inside connect()); they go at the next exchange.
    if (mState != ChannelState::failed) setState(ChannelState::logged_in);
  }
}

void CommandChannel::endExchangeBroken() {
  mExchange.ended = true;
  if (inTransfer()) decideTransferResult();
}

ExchangeResult CommandChannel::runExchange() {
  // A command that sent nothing has ended its exchange already.
  if (mExchange.ended) return mClosed && mExchange.result.isOk() ? mExchange.result.closedAfter() : mExchange.result;
  ACE_Reactor* r = reactor();
  // The reactor refuses every thread but its owner (EACCES), and the host
  // calls in from more than one thread, one at a time under the exports'
  // lock: whoever runs this exchange owns the reactor for it.
  r->owner(ACE_Thread::self());
  r->reset_reactor_event_loop();
  mExchange.running = true;
  bool ok = true;
  // Replies queued before the loop started (none normally) are taken first.
  if (!msg_queue()->is_empty()) handle_output(ACE_INVALID_HANDLE);
  while (!mExchange.ended && !mClosed) {
    if (endedFromOutside()) {
      ok = false;
      break;
    }
    if (limitReached()) {
      ok = false;
      closeConnection();
      break;
    }
    // Without a limit running (data flowing) the loop still comes round now
    // and then; the data channel's stall watch is a reactor timer.
    ACE_Time_Value wait = asTimeValue(
        mLimits.wait(onLimitClock(), microseconds(ftp_limits::replyTimeout()), replyLimitRuns(), loginRuns()));
    int events = r->handle_events(wait);
    if (mExchange.ended) break;
    if (events < 0 && errno != EINTR) {
      reportError(std::string("CommandChannel: waiting for the server failed: ") + std::strerror(errno));
      noteFailure(ExchangeResult::closed());
      ok = false;
      closeConnection();
      break;
    }
  }
  if (!mExchange.ended) {
    // Closed or timed out: whatever was running has failed.
    ok = false;
    closeDataChannel();
    endExchangeBroken();
  }
  mExchange.running = false;
  if (ok && !mClosed) return mExchange.result;
  return mExchange.result.isOk() ? mExchange.result.closedAfter() : mExchange.result;
}

bool CommandChannel::endedFromOutside() {
  if (!mEndRequest || !mEndRequest->ended()) return false;
  reportError(std::string("CommandChannel: the exchange with ") + mSettings.host + " was " + mEndRequest->text());
  noteFailure(ExchangeResult::closed());
  // The host may be exiting: not a byte more to the server.
  abandonConnection();
  return true;
}

bool CommandChannel::loginRuns() const {
  return !mLogin.completed() && (mState == ChannelState::login || mState == ChannelState::logging_in);
}

bool CommandChannel::limitReached() {
  switch (mLimits.reached(onLimitClock(), replyLimitRuns(), loginRuns())) {
    case ReplyLimits::Reached::none: return false;
    case ReplyLimits::Reached::login:
      reportError("CommandChannel: the login did not complete within " + secondsText(ftp_limits::loginTimeout()) +
                  ": timed out");
      break;
    case ReplyLimits::Reached::reply:
      reportError("CommandChannel: no answer from the server within " + secondsText(ftp_limits::replyTimeout()) +
                  ": timed out");
      break;
  }
  noteFailure(ExchangeResult::timedOut());
  return true;
}

// ---------------------------------------------------------------- closing

int CommandChannel::handle_close(ACE_HANDLE handle, ACE_Reactor_Mask mask) {
  if (mask == ACE_Event_Handler::WRITE_MASK) return 0;
  if (handle != ACE_INVALID_HANDLE && handle != peer().get_handle()) return 0;
  getLog() << "CommandChannel::handle_close: " << static_cast<unsigned long>(mask) << endDebug;
  if (mClosed && peer().get_handle() == ACE_INVALID_HANDLE) return 0;
  mClosed = true;
  mExchange.barrierCount = 0;
  closeDataChannel();
  if (reactor() && peer().get_handle() != ACE_INVALID_HANDLE)
    reactor()->remove_handler(this, ACE_Event_Handler::ALL_EVENTS_MASK | ACE_Event_Handler::DONT_CALL);
  peer().close();
  if (mExchange.running && !mExchange.ended) {
    // The reactor closes the channel when a read finds the connection gone;
    // the channel's own closes (a limit, a refusal) have said why already.
    if (mask != ACE_Event_Handler::ALL_EVENTS_MASK)
      reportError("CommandChannel: the connection to the server was lost");
    else
      getLog().log("CommandChannel: the connection to the server has closed");
    noteFailure(ExchangeResult::closed());
    endExchangeBroken();
  }
  mTransfer.steps.connectionClosed();
  return 0;
}

void CommandChannel::abandonConnection() {
  if (mData.channel) mData.channel->peer().dropTlsSilently();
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

namespace {

std::string commandName(const std::string& command) {
  std::string name = command;
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

}  // namespace

bool CommandChannel::lineAllowed(const std::string& command, const std::string& argument) {
  // Names were checked at the session's door; this guards every other
  // argument, and would catch a conversion gone wrong.
  if (!argumentIsSafe(commandName(command).c_str(), argument)) {
    noteFailure(ExchangeResult::notSent());
    return false;
  }
  if (mClosed) {
    noteFailure(ExchangeResult::closed());
    return false;
  }
  return true;
}

bool CommandChannel::sendLine(const std::string& command, const std::string& argument) {
  if (!lineAllowed(command, argument)) return false;
  std::string converted = argument;
  if (mNames && !mNames->toServer(commandName(command), argument, converted)) {
    noteFailure(ExchangeResult::notSent());
    return false;
  }
  // RFC 959 ends every command with CR LF; proftpd does not take a bare LF.
  return sendRaw(command + converted + "\r\n");
}

bool CommandChannel::sendServerLine(const std::string& command, const std::string& argument) {
  if (!lineAllowed(command, argument)) return false;
  return sendRaw(command + argument + "\r\n");
}
