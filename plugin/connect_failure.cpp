/*
 * Turns the result of a failed connect into one sentence for the user, chosen by why(). Refused
 * logins and proxy failures have their own wording, a cancelled connect gives an empty string, and
 * the other cases continue the shared "Cannot connect to" opening.
 */
#include "plugin/connect_failure.h"

namespace connect_failure {

std::string message(const std::string& host, uint16_t port, const ExchangeResult& result) {
  const std::string where = "Cannot connect to " + host + ":" + std::to_string(port) + ": ";
  switch (result.why()) {
    case ExchangeResult::Why::kReply: {
      std::string text = result.text();
      // Code 530 with "Login incorrect" ends as "530 Login incorrect."; without text it ends as
      // "530.".
      if (!text.empty() && text.back() != '.') text += '.';
      return "Login refused by " + host + ": " + std::to_string(result.code()) + (text.empty() ? "." : " " + text);
    }
    case ExchangeResult::Why::kTimedOut: return where + "the server did not answer in time.";
    case ExchangeResult::Why::kClosed:
      if (!result.bound().empty())
        return where + "the connection was closed here because the server sent " + result.bound() + ".";
      return where + "the connection was refused or closed by the server.";
    case ExchangeResult::Why::kTls: return where + "the TLS connection failed or its certificate was not accepted.";
    case ExchangeResult::Why::kCancelled: return std::string();
    case ExchangeResult::Why::kProxy:
      return "Cannot connect to " + host + ":" + std::to_string(port) + " " + result.text() + ".";
    default: return where + result.toString() + ".";
  }
}

}  // namespace connect_failure
