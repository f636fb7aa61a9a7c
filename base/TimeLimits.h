// How long the FTP session waits for the network before it gives up. A
// server that goes silent fails the running operation with "... timed out"
// in the host log instead of hanging the host.
#pragma once

#include "ace/Time_Value.h"

namespace ftp_limits {

// TCP connect, and again the TLS handshake that follows it.
constexpr int kConnectSeconds = 30;
// The next reply on the control connection, or the next bytes on a data
// connection, while an exchange runs.
constexpr int kReplySeconds = 30;

ACE_Time_Value connectTimeout();
ACE_Time_Value replyTimeout();

// Tests shorten the limits so a silent server costs seconds, not minutes.
// Not for the plugin: it always uses the constants above.
void setForTests(const ACE_Time_Value& connect, const ACE_Time_Value& reply);
void resetToDefaults();

}  // namespace ftp_limits
