#include "base/TimeLimits.h"

namespace ftp_limits {
namespace {
ACE_Time_Value gConnect(kConnectSeconds);
ACE_Time_Value gReply(kReplySeconds);
}  // namespace

ACE_Time_Value connectTimeout() { return gConnect; }
ACE_Time_Value replyTimeout() { return gReply; }

void setForTests(const ACE_Time_Value& connect, const ACE_Time_Value& reply) {
  gConnect = connect;
  gReply = reply;
}

void resetToDefaults() {
  gConnect = ACE_Time_Value(kConnectSeconds);
  gReply = ACE_Time_Value(kReplySeconds);
}

}  // namespace ftp_limits
