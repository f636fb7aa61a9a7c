// Built only into the tests' copy of the plugin: lets a test shorten the
// network time limits of the copy it loaded.
#include "ace/Time_Value.h"
#include "wire/ftp_limits.h"

extern "C" __attribute__((visibility("default"))) void KestrelTestSetTimeLimits(int connectMilliseconds,
                                                                                 int replyMilliseconds) {
  auto asTime = [](int ms) { return ACE_Time_Value(ms / 1000, (ms % 1000) * 1000); };
  ftp_limits::setForTests(asTime(connectMilliseconds), asTime(replyMilliseconds));
  // A test with short limits waits for nothing: a continued transfer goes on at once.
  ftp_limits::setRetryPauseForTests(ACE_Time_Value::zero);
}

extern "C" __attribute__((visibility("default"))) void KestrelTestSetTransferRetries(int retries) {
  ftp_limits::setTransferRetriesForTests(retries);
}
