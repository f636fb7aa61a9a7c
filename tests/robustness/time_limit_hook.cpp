// Built only into the tests' copy of the plugin: lets a test shorten the
// network time limits of the copy it loaded.
#include "ace/Time_Value.h"
#include "base/TimeLimits.h"

extern "C" __attribute__((visibility("default"))) void KestrelTestSetTimeLimits(int connectMilliseconds,
                                                                                 int replyMilliseconds) {
  auto asTime = [](int ms) { return ACE_Time_Value(ms / 1000, (ms % 1000) * 1000); };
  ftp_limits::setForTests(asTime(connectMilliseconds), asTime(replyMilliseconds));
}
