#include "plugin/KeepAlive.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "base/CTCCallbacks.h"
#include "wire/ftp_limits.h"

namespace {

int64_t nanoseconds(std::chrono::milliseconds value) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(value).count();
}

}  // namespace

// "200,1000" gives 200 ms and 1 s. Malformed or non-positive input, such as "200" or "200,1000x",
// keeps both defaults.
KeepAliveLimits keepAliveLimits() {
  KeepAliveLimits limits;
  const char* text = std::getenv("KESTREL_TEST_KEEPALIVE_MS");
  if (!text) return limits;
  char* end = nullptr;
  const long interval = std::strtol(text, &end, 10);
  if (!end || *end != ',') return limits;
  const long maxIdle = std::strtol(end + 1, &end, 10);
  if (*end != '\0' || interval <= 0 || maxIdle <= 0) return limits;
  limits.interval = std::chrono::milliseconds(interval);
  limits.maxIdle = std::chrono::milliseconds(maxIdle);
  return limits;
}

KeepAlive::KeepAlive(SessionTable& sessions, KeepAliveLimits limits, DeferredLog& log)
    : mSessions(sessions), mLimits(limits), mLog(log) {
  mThread = std::thread([this] { run(); });
}

void KeepAlive::stop() {
  {
    std::lock_guard<std::mutex> lock(mLock);
    mStopping = true;
  }
  mWake.notify_all();
  if (mThread.joinable()) mThread.join();
}

void KeepAlive::run() {
  setThreadLog(&mLog);
  CTCCallbacks::setMayPrompt(false);
  ACE_Time_Value exchangeLimit;
  exchangeLimit.msec(static_cast<long>(mLimits.exchange.count()));
  ftp_limits::capThreadReplyTimeout(exchangeLimit);
  // Looked at a few times per interval, so that no session waits much longer
  // than the interval.
  const auto tick = std::clamp(mLimits.interval / 4, std::chrono::milliseconds(20), std::chrono::milliseconds(5000));
  std::unique_lock<std::mutex> lock(mLock);
  while (!mWake.wait_for(lock, tick, [this] { return mStopping; })) {
    lock.unlock();
    for (const SessionEntryPtr& entry : mSessions.browsingSessions()) {
      {
        std::lock_guard<std::mutex> stopping(mLock);
        if (mStopping) break;
      }
      visit(*entry, steadyNanoseconds());
    }
    lock.lock();
  }
  setThreadLog(nullptr);
}

void KeepAlive::visit(SessionEntry& entry, int64_t now) {
  if (!entry.busy.tryLock(SessionLock::Holder::kKeepAlive)) return;
  struct Release {
    SessionLock& lock;
    ~Release() { lock.unlock(); }
  } release{entry.busy};
  if (!entry.session) return;
  const int64_t idleSince = entry.idleSince;
  // Closed after the longest idleness, and not used since.
  if (entry.quitAt > idleSince) return;
  if (now - idleSince >= nanoseconds(mLimits.maxIdle)) {
    mLog.log("Keep-alive: " + entry.name + " idle for " +
             std::to_string(std::chrono::duration_cast<std::chrono::seconds>(mLimits.maxIdle).count()) +
             " s; closing it");
    entry.session->quit();
    entry.quitAt = now;
    return;
  }
  // A connection that asks for no keep-alive (its server counts every
  // command or dislikes idle ones) gets no command; the goodbye above still goes.
  if (!entry.keepAlive) return;
  if (now - std::max(idleSince, entry.lastKeepAlive) < nanoseconds(mLimits.interval)) return;
  entry.lastKeepAlive = now;
  const char* command = entry.keepAliveTurn++ % 2 == 0 ? "PWD" : "TYPE";
  if (entry.session->keepAlive(command)) return;
  mLog.log("Keep-alive: " + entry.name + " did not answer; it logs in again when used");
  // A server that refused the command still answers; one that went quiet
  // or away is let go, so that the next operation logs in again at once.
  const ExchangeResult::Why why = entry.session->lastResult().why();
  if (why == ExchangeResult::Why::kTimedOut || why == ExchangeResult::Why::kClosed) entry.session->abandon();
}
