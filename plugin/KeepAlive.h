// Keeps the idle browsing sessions open, on a thread of its own: every
// interval an idle session sends a harmless command, alternately "PWD" and
// "TYPE" with its transfer type (not "NOOP": see docs/keep-alive.md for the
// servers' idle timers); after the longest idleness it says
// "QUIT" and closes, and the next operation logs in again.
//
// It never calls the host: its lines go to a DeferredLog, passed on by the
// next export. It takes a session only when no operation holds it, and
// holds it for one exchange of at most `exchange`. stop()
// (and the destructor) wakes and joins the thread and sends nothing.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "plugin/DeferredLog.h"
#include "plugin/SessionTable.h"

struct KeepAliveLimits {
  static constexpr int kIntervalSeconds = 60;
  static constexpr int kMaxIdleSeconds = 30 * 60;
  // The longest a keep-alive command (or its goodbye) waits for its reply,
  // and so the longest an operation waits for the keep-alive to let go of
  // the session. A session that does not answer in time is closed: the
  // operation logs in again.
  static constexpr int kExchangeSeconds = 10;
  std::chrono::milliseconds interval{std::chrono::seconds(kIntervalSeconds)};
  std::chrono::milliseconds maxIdle{std::chrono::seconds(kMaxIdleSeconds)};
  std::chrono::milliseconds exchange{std::chrono::seconds(kExchangeSeconds)};
};

// The limits above, or for tests of the loaded plugin the ones in
// KESTREL_TEST_KEEPALIVE_MS: "interval,maxIdle" in milliseconds.
KeepAliveLimits keepAliveLimits();

class KeepAlive {
 public:
  KeepAlive(SessionTable& sessions, KeepAliveLimits limits, DeferredLog& log);
  ~KeepAlive() { stop(); }
  KeepAlive(const KeepAlive&) = delete;
  KeepAlive& operator=(const KeepAlive&) = delete;

  void stop();

 private:
  void run();
  void visit(SessionEntry& entry, int64_t now);

  SessionTable& mSessions;
  const KeepAliveLimits mLimits;
  DeferredLog& mLog;
  std::mutex mLock;
  std::condition_variable mWake;
  bool mStopping = false;
  std::thread mThread;
};
