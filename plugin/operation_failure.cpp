/*
 * Turns the result of a failed exchange into one sentence for the user. message wraps the
 * operation, path and server around the cause that reason picks, and yields an empty string for a
 * cancelled operation, so a caller must be ready for that.
 */
#include "plugin/operation_failure.h"

namespace operation_failure {

std::string reason(const ExchangeResult& result) {
  switch (result.why()) {
    case ExchangeResult::Why::kReply:
      return "the server answered " + std::to_string(result.code()) + (result.text().empty() ? "" : " " + result.text());
    case ExchangeResult::Why::kTimedOut: return "the server did not answer in time";
    case ExchangeResult::Why::kClosed:
      // A non-empty bound() names what the server sent to cause the close, and is told instead of
      // a plain loss.
      if (!result.bound().empty()) return "the connection was closed because the server sent " + result.bound();
      return "the connection to the server was lost";
    case ExchangeResult::Why::kDataConnection: return "the data connection to the server could not be opened";
    case ExchangeResult::Why::kTls: return "the TLS connection failed";
    case ExchangeResult::Why::kNotSent: return "the path holds a line break and was not sent";
    case ExchangeResult::Why::kProxy: return "the connection " + result.text();
    // These carry no server cause to tell and share the general sentence below.
    case ExchangeResult::Why::kLocalFile:
    case ExchangeResult::Why::kCancelled:
    case ExchangeResult::Why::kNone: break;
  }
  return "the exchange with the server did not complete";
}

std::string message(const std::string& operation, const std::string& path, const std::string& host, uint16_t port,
                    const ExchangeResult& result) {
  if (result.why() == ExchangeResult::Why::kCancelled) return std::string();
  std::string why = reason(result);
  // A reply that already ends in a full stop keeps just that one.
  if (!why.empty() && why.back() != '.') why += '.';
  return "Cannot " + operation + " " + path + " on " + host + ":" + std::to_string(port) + ": " + why;
}

}  // namespace operation_failure
