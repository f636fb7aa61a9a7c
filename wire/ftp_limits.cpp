#include "wire/ftp_limits.h"

#include <cstdint>
#include <cstdio>

#include "platform/host_call_clock.h"

namespace ftp_limits {
namespace {
ACE_Time_Value gConnect(kConnectSeconds);
ACE_Time_Value gReply(kReplySeconds);
ACE_Time_Value gLogin(kLoginSeconds);

ACE_Time_Value gRetryUnit(0, kRetryPauseMilliseconds * 1000);
int gRetries = kTransferRetries;
ACE_Time_Value gCrawlWindow(kCrawlSeconds);
ACE_Time_Value gProgress(0, kProgressMilliseconds * 1000);
// Microseconds, 0 for none. A plain number: a thread-local with a destructor
// registers a thread-exit handler under the loader's lock, and a thread that
// starts while the library is being unloaded would wait for that lock for ever.
thread_local int64_t tReplyCapMicroseconds = 0;
}  // namespace

ACE_Time_Value connectTimeout() { return gConnect; }
ACE_Time_Value replyTimeout() {
  if (tReplyCapMicroseconds == 0) return gReply;
  ACE_Time_Value cap;
  cap.set(static_cast<time_t>(tReplyCapMicroseconds / 1000000),
          static_cast<long>(tReplyCapMicroseconds % 1000000));
  return cap < gReply ? cap : gReply;
}

void capThreadReplyTimeout(const ACE_Time_Value& limit) {
  tReplyCapMicroseconds = static_cast<int64_t>(limit.sec()) * 1000000 + static_cast<int64_t>(limit.usec());
}
ACE_Time_Value loginTimeout() { return gLogin; }

ACE_Time_Value limitClock() { return host_call_clock::now(); }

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
ACE_Time_Value retryPause(int attempt) {
  // 2, 8, 20 s: the first for a session the server dropped under load, the
  // rest for a server that is restarting.
  static const int kRatio[] = {1, 4, 10};
  const int index = attempt < 1 ? 0 : (attempt > 3 ? 2 : attempt - 1);
  ACE_Time_Value pause = gRetryUnit;
  pause *= static_cast<double>(kRatio[index]);
  return pause;
}

void setRetryPauseForTests(const ACE_Time_Value& unit) { gRetryUnit = unit; }

ACE_Time_Value crawlWindow() { return gCrawlWindow; }
ACE_Time_Value progressInterval() { return gProgress; }
void setCrawlWindowForTests(const ACE_Time_Value& window) { gCrawlWindow = window; }
void setProgressIntervalForTests(const ACE_Time_Value& interval) { gProgress = interval; }

int transferRetries() { return gRetries; }
void setTransferRetriesForTests(int retries) { gRetries = retries; }

void resetToDefaults() {
  gConnect = ACE_Time_Value(kConnectSeconds);
  gReply = ACE_Time_Value(kReplySeconds);
  gLogin = ACE_Time_Value(kLoginSeconds);
  gRetryUnit = ACE_Time_Value(0, kRetryPauseMilliseconds * 1000);
  gRetries = kTransferRetries;
  gCrawlWindow = ACE_Time_Value(kCrawlSeconds);
  gProgress = ACE_Time_Value(0, kProgressMilliseconds * 1000);
}

}  // namespace ftp_limits
