/*
 * Holds the connect, reply and login limits and supplies a clock that stands still while a
 * LimitPause exists. A deadline taken from limitClock must be compared with limitClock again, not
 * with wall time, or paused time would count against it.
 */
#include "ftp/TimeLimits.h"

#include <chrono>
#include <cstdio>
#include <mutex>

namespace ftp_limits {
namespace {
ACE_Time_Value gConnect(kConnectSeconds);
ACE_Time_Value gReply(kReplySeconds);
ACE_Time_Value gLogin(kLoginSeconds);

// One host thread calls in at a time, but which one varies: the pause is
// process-wide and guarded.
std::mutex gPauseMutex;
int gPauseDepth = 0;
std::chrono::steady_clock::time_point gPauseStart;
// Total length of the finished pauses; a pause still running is not in it yet.
std::chrono::steady_clock::duration gPaused{0};
}  // namespace

ACE_Time_Value connectTimeout() { return gConnect; }
ACE_Time_Value replyTimeout() { return gReply; }
ACE_Time_Value loginTimeout() { return gLogin; }

// Steady time minus paused time. If a first pause runs from 100 s to 130 s, the clock shows 100
// throughout, and at 131 s it shows 131 - 30 = 101, so it goes on without a jump.
ACE_Time_Value limitClock() {
  const auto now = std::chrono::steady_clock::now();
  std::chrono::steady_clock::duration running;
  {
    std::lock_guard<std::mutex> lock(gPauseMutex);
    // While paused the clock shows the moment the pause began.
    running = (gPauseDepth > 0 ? gPauseStart : now).time_since_epoch() - gPaused;
  }
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(running).count();
  return ACE_Time_Value(static_cast<time_t>(us / 1000000), static_cast<suseconds_t>(us % 1000000));
}

LimitPause::LimitPause() {
  std::lock_guard<std::mutex> lock(gPauseMutex);
  // Pauses may nest or overlap; the first one sets the start, and later ones just raise the depth.
  if (gPauseDepth++ == 0) gPauseStart = std::chrono::steady_clock::now();
}

LimitPause::~LimitPause() {
  std::lock_guard<std::mutex> lock(gPauseMutex);
  // The last pause to end adds the whole span, so overlapping pauses are not counted twice.
  if (--gPauseDepth == 0) gPaused += std::chrono::steady_clock::now() - gPauseStart;
}

// The caller owns the buffer, and the returned pointer is that buffer. 5 s gives "5 s", 1.5 s
// gives "1.5 s".
const char* secondsText(const ACE_Time_Value& limit, char (&buffer)[32]) {
  if (limit.usec() == 0)
    std::snprintf(buffer, sizeof buffer, "%ld s", static_cast<long>(limit.sec()));
  else
    std::snprintf(buffer, sizeof buffer, "%.1f s", static_cast<double>(limit.msec()) / 1000.0);
  return buffer;
}

void setForTests(const ACE_Time_Value& connect, const ACE_Time_Value& reply) {
  gConnect = connect;
  gReply = reply;
}

void setLoginForTests(const ACE_Time_Value& login) { gLogin = login; }

void resetToDefaults() {
  gConnect = ACE_Time_Value(kConnectSeconds);
  gReply = ACE_Time_Value(kReplySeconds);
  gLogin = ACE_Time_Value(kLoginSeconds);
}

}  // namespace ftp_limits
