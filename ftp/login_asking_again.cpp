/*
 * Repeats a session's connect until it succeeds, fails in a way that a new password cannot cure,
 * or the user gives up; each typed password goes into the session before the next attempt. An
 * empty answer counts as giving up.
 */
#include "ftp/login_asking_again.h"

#include "base/CTCCallbacks.h"
#include "ftp/connection_limit.h"
#include "platform/host_abi.h"

namespace login_asking_again {

std::string passwordPrompt(const std::string& user, const std::string& host) {
  return "The server refused the password for " + user + "@" + host + "; enter it again";
}

Outcome logIn(FtpSession& session, CTCCallbacks* callbacks, const std::string& user, const std::string& host,
              bool mayAsk) {
  for (int retries = 0; session.connect() == -1; ++retries) {
    if (!mayAsk) return Outcome::kFailed;
    if (session.lastResult().why() == ExchangeResult::Why::kCancelled) return Outcome::kCancelled;
    // With kPasswordRetries at 3, the prompt is reached with retries at 0, 1 and 2; a fourth
    // refusal ends here.
    if (!session.passwordRefused() || retries >= kPasswordRetries || !callbacks) return Outcome::kFailed;
    // proftpd says it is full with a 530 to PASS: another password cannot help.
    if (connection_limit::refusedForLimit(session.lastResult())) return Outcome::kFailed;
    std::string typed;
    if (!callbacks->request(host::kRequestPassword, kRefusedTitle, passwordPrompt(user, host), typed) || typed.empty())
      return Outcome::kCancelled;
    session.usePassword(typed);
  }
  return Outcome::kLoggedIn;
}

}  // namespace login_asking_again
