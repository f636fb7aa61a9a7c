// How long the FTP session waits for the network before it gives up. A
// server that goes silent fails the running operation with "... timed out"
// in the host log instead of hanging the host.
//
// The limits run on limitClock(), which stands still while the host has
// control (platform/host_call_clock.h).
#pragma once

#include "ace/Time_Value.h"

namespace ftp_limits {

// TCP connect, and again the TLS handshake that follows it.
constexpr int kConnectSeconds = 30;
// From a command to its complete final reply on the control connection;
// during a transfer, the longest a data connection may move no byte.
constexpr int kReplySeconds = 30;
// The whole login: greeting, TLS, user, password, protection, directory.
constexpr int kLoginSeconds = 60;

ACE_Time_Value connectTimeout();
// The reply limit above, or this thread's cap when that is shorter.
ACE_Time_Value replyTimeout();
ACE_Time_Value loginTimeout();

// For the rest of the calling thread no reply is awaited longer than
// `limit` (zero: no cap). The keep-alive's thread sets it: an operation that
// needs the session waits for the keep-alive's exchange at most that long.
void capThreadReplyTimeout(const ACE_Time_Value& limit);

// The limits' clock: monotonic, without the time the host had control.
ACE_Time_Value limitClock();

// "30 s", "1.5 s": a limit as the host log shows it.
const char* secondsText(const ACE_Time_Value& limit, char (&buffer)[32]);

// A data connection that moves fewer than kCrawlBytes in kCrawlSeconds ends
// as one that moves nothing does: a trickle would otherwise hold the host
// for ever.
constexpr int kCrawlBytes = 1024;
constexpr int kCrawlSeconds = 60;
ACE_Time_Value crawlWindow();
// A running transfer reports to the host at least this often, whatever its
// rate, so that a Cancel is heard.
constexpr int kProgressMilliseconds = 1000;
ACE_Time_Value progressInterval();
// Tests shorten both so that nothing in them waits a minute.
void setCrawlWindowForTests(const ACE_Time_Value& window);
void setProgressIntervalForTests(const ACE_Time_Value& interval);

// A transfer that broke off is continued this many times at most.
constexpr int kTransferRetries = 3;
int transferRetries();
// The pause before the n-th continuation (1-based): 2, 8 and 20 s, 30 s in
// all, long enough for a server that restarts to take connections again.
// The session listens for the host's Cancel throughout.
constexpr int kRetryPauseMilliseconds = 2000;
ACE_Time_Value retryPause(int attempt);
// Tests set the first pause (the later ones keep their ratio to it); 0 makes
// them all 0: nothing in the tests waits for the clock.
void setRetryPauseForTests(const ACE_Time_Value& unit);
// Tests of how a single failure shows make it 0.
void setTransferRetriesForTests(int retries);

// Tests shorten the limits so a silent server costs seconds, not minutes.
// Not for the plugin: it always uses the constants above.
void setForTests(const ACE_Time_Value& connect, const ACE_Time_Value& reply);
void setLoginForTests(const ACE_Time_Value& login);
void resetToDefaults();

}  // namespace ftp_limits
