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

// A transfer that broke off is continued this many times at most.
constexpr int kTransferRetries = 3;
int transferRetries();
// The pause before the n-th continuation (1-based) grows with n: a server
// that drops sessions under load gets a moment, the user hardly waits.
constexpr int kRetryPauseMilliseconds = 500;
ACE_Time_Value retryPause(int attempt);
// Tests make the pause 0: nothing in them waits for the clock.
void setRetryPauseForTests(const ACE_Time_Value& unit);
// Tests of how a single failure shows make it 0.
void setTransferRetriesForTests(int retries);

// Tests shorten the limits so a silent server costs seconds, not minutes.
// Not for the plugin: it always uses the constants above.
void setForTests(const ACE_Time_Value& connect, const ACE_Time_Value& reply);
void resetToDefaults();

}  // namespace ftp_limits
