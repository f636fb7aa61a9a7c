#include "ftp/CommandChannel.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "ace/Reactor.h"
#include "ace/Thread.h"
#include "base/TimeLimits.h"
#include "ftp/CommandArgument.h"
#include "ftp/ServerNameCodec.h"
#include "ftp/error_report.h"
#include "log/CLog.h"
#include "transfer/DownloadTarget.h"
#include "transfer/UploadSource.h"

using error_report::reportError;

namespace {

std::string secondsText(const ACE_Time_Value& limit) {
  if (limit.usec() == 0) return std::to_string(limit.sec()) + " s";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(limit.msec()) / 1000.0);
  return text;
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
  return 0;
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
    const ACE_Time_Value limit = ftp_limits::replyTimeout();
    // handle_events counts its argument down to what is left of it.
    ACE_Time_Value wait = limit;
    int events = r->handle_events(wait);
    if (mExchangeEnded) break;
    if (events == 0) {
      reportError("CommandChannel: no answer from the server within " + secondsText(limit) + ": timed out");
      noteFailure(ExchangeResult::timedOut());
      ok = false;
      closeConnection();
      break;
    }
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
    noteFailure(ExchangeResult::closed());
    endExchangeBroken();
  }
  mTransfer.aborting = false;
  return 0;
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
