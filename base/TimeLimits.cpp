/*
 * Keeps the network limits in process-wide variables that start at the header's constants. Getters
 * return copies, so a changed limit affects later calls only, until resetToDefaults().
 */
#include "base/TimeLimits.h"

namespace ftp_limits {
namespace {
ACE_Time_Value gConnect(kConnectSeconds);
ACE_Time_Value gReply(kReplySeconds);
ACE_Time_Value gRetryUnit(0, kRetryPauseMilliseconds * 1000);
int gRetries = kTransferRetries;
}  // namespace

ACE_Time_Value connectTimeout() { return gConnect; }
ACE_Time_Value replyTimeout() { return gReply; }

void setForTests(const ACE_Time_Value& connect, const ACE_Time_Value& reply) {
  gConnect = connect;
  gReply = reply;
}

ACE_Time_Value retryPause(int attempt) {
  ACE_Time_Value pause = gRetryUnit;
  // Grows linearly: with the 500 ms unit, attempts 1, 2 and 3 give 0.5, 1 and 1.5 s. Attempts
  // below 1 count as 1.
  pause *= static_cast<double>(attempt < 1 ? 1 : attempt);
  return pause;
}

void setRetryPauseForTests(const ACE_Time_Value& unit) { gRetryUnit = unit; }

int transferRetries() { return gRetries; }
void setTransferRetriesForTests(int retries) { gRetries = retries; }

void resetToDefaults() {
  gConnect = ACE_Time_Value(kConnectSeconds);
  gReply = ACE_Time_Value(kReplySeconds);
  gRetryUnit = ACE_Time_Value(0, kRetryPauseMilliseconds * 1000);
  gRetries = kTransferRetries;
}

}  // namespace ftp_limits
