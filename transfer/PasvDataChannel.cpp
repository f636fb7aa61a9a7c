#include "transfer/PasvDataChannel.h"

#include <algorithm>

#include "ace/Reactor.h"
#include "wire/ftp_limits.h"
#include "log/CLog.h"

PasvDataChannel::PasvDataChannel() : Base(nullptr, nullptr, nullptr) {}

void PasvDataChannel::setupBase(CommandChannelStub* stub, CTCCallbacks* callbacks, bool protectedData,
                                DataOutcome* outcome) {
  mStub = stub;
  mCallbacks = callbacks;
  mProtected = protectedData;
  mOutcome = outcome;
}

int PasvDataChannel::open(void*) {
  getLog().debug("PasvDataChannel::open");
  if (Base::open(nullptr) == -1) return -1;
  mRegistered = get_handle();
  onOpen();
  noteActivity();
  mLastReport = mWindowStart = mLastActivity;
  mWindowBytes = mOutcome != nullptr ? mOutcome->bytes : 0;
  // Checking a few times per limit keeps the overshoot small without a
  // timer reset for every block; progress needs it at least as often as it
  // must reach the host.
  const ACE_Time_Value limit = ftp_limits::replyTimeout();
  ACE_Time_Value interval(limit.sec() / 4, (limit.usec() + (limit.sec() % 4) * 1000000) / 4);
  interval = std::min(interval, ftp_limits::progressInterval());
  interval = std::max(interval, ACE_Time_Value(0, 50000));
  mStallTimer = reactor()->schedule_timer(this, nullptr, interval, interval);
  return 0;
}

template <typename Call>
int PasvDataChannel::upcall(Call call) {
  ++mUpcalls;
  const int result = call();
  --mUpcalls;
  // A close asked for from inside the call (by the control channel, whose
  // connection broke while it aborted) happens now, through the reactor.
  return mEnding ? -1 : result;
}

int PasvDataChannel::handle_input(ACE_HANDLE) {
  return upcall([this] { return onReadable(); });
}

int PasvDataChannel::handle_output(ACE_HANDLE) {
  return upcall([this] { return onWritable(); });
}

int PasvDataChannel::onReadable() { return Base::handle_input(get_handle()); }

int PasvDataChannel::onWritable() {
  getLog().debug("PasvDataChannel::handle_output");
  // Only the upload sends; any other write event just drops the interest.
  reactor()->remove_handler(this, ACE_Event_Handler::WRITE_MASK | ACE_Event_Handler::DONT_CALL);
  return 0;
}

int PasvDataChannel::handle_timeout(const ACE_Time_Value&, const void*) {
  return upcall([this] { return checkStall(); });
}

int PasvDataChannel::checkStall() {
  const ACE_Time_Value now = ftp_limits::limitClock();
  const ACE_Time_Value limit = ftp_limits::replyTimeout();
  char seconds[32];
  std::string why;
  if (now - mLastActivity >= limit) {
    why = std::string("the data connection moved no data for ") + ftp_limits::secondsText(limit, seconds);
  } else if (mOutcome != nullptr && now - mWindowStart >= ftp_limits::crawlWindow()) {
    const uint64_t moved = mOutcome->bytes - mWindowBytes;
    if (moved < static_cast<uint64_t>(ftp_limits::kCrawlBytes))
      why = "the data connection moved only " + std::to_string(moved) + " bytes in " +
            ftp_limits::secondsText(ftp_limits::crawlWindow(), seconds);
    mWindowStart = now;
    mWindowBytes = mOutcome->bytes;
  }
  if (why.empty()) {
    if (now - mLastReport < ftp_limits::progressInterval()) return 0;
    mLastReport = now;
    return onProgressDue() ? endChannel() : 0;
  }
  getLog() << "PasvDataChannel: " << why << "; the transfer has failed" << endLog;
  if (mOutcome != nullptr) {
    mOutcome->networkFailed = true;
    mOutcome->stalled = true;
    mOutcome->noteFailure(why);
  }
  return endChannel();
}

int PasvDataChannel::handle_close(ACE_HANDLE, ACE_Reactor_Mask mask) {
  getLog().debug("PasvDataChannel::handle_close");
  if (mClosed) return 0;
  // The reactor dropping the write interest alone is no end, unless the
  // upload asked for it by returning -1 from handle_output.
  if (mask == ACE_Event_Handler::WRITE_MASK && !mEnding) return 0;
  mClosed = true;

  if (reactor() != nullptr) {
    reactor()->cancel_timer(this);
    if (mRegistered != ACE_INVALID_HANDLE) {
      reactor()->remove_handler(mRegistered, ACE_Event_Handler::ALL_EVENTS_MASK | ACE_Event_Handler::DONT_CALL);
      mRegistered = ACE_INVALID_HANDLE;
    }
  }
  onClose();
  // Closing before the Barrier: the server sees the end of an upload as
  // early as possible, and nothing is left open once the exchange ends.
  peer().close();
  if (mOutcome != nullptr) mOutcome->ended = true;
  CommandChannelStub* stub = mStub;
  getLog().debug("PasvDataChannel::handle_close.done");
  if (stub != nullptr) stub->Barrier();
  destroy();
  return 0;
}

void PasvDataChannel::closeChannel() {
  if (mUpcalls > 0) {
    // Deleting the channel now would pull it from under the call on the
    // stack, which goes on using it once this returns.
    mEnding = true;
    return;
  }
  handle_close(ACE_INVALID_HANDLE, ACE_Event_Handler::ALL_EVENTS_MASK);
}

int PasvDataChannel::endChannel() {
  mEnding = true;
  return -1;
}

bool PasvDataChannel::endedFromOutside() {
  if (mStub == nullptr || !mStub->operationEnded()) return false;
  if (mOutcome != nullptr) {
    mOutcome->endedFromOutside = true;
    mOutcome->networkFailed = true;
    mOutcome->noteFailure("the transfer was ended by Disconnect or the plugin's unload");
  }
  return true;
}

void PasvDataChannel::noteActivity() { mLastActivity = ftp_limits::limitClock(); }

void PasvDataChannel::noteProgressReported() { mLastReport = ftp_limits::limitClock(); }

bool PasvDataChannel::refuseClearData() {
  if (!mProtected || peer().isSecure()) return false;
  getLog().log("PasvDataChannel: data arrived in the clear on a connection that must be protected; refused");
  if (mOutcome != nullptr) {
    mOutcome->networkFailed = true;
    mOutcome->noteFailure("the data arrived in the clear on a connection that must be protected");
  }
  return true;
}
