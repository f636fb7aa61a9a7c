/*
 * Puts a result into words for messages, adding the server's reply only to the two outcomes that
 * can carry one.
 */
#include "ftp/ExchangeResult.h"

std::string ExchangeResult::toString() const {
  // Code 0 means no reply: ok(226, "Done") gives "ok 226 Done", plain ok() gives "ok".
  std::string reply = mCode ? " " + std::to_string(mCode) + " " + mText : std::string();
  switch (mWhy) {
    case Why::kNone: return "ok" + reply;
    case Why::kReply: return "reply" + reply;
    case Why::kTimedOut: return "timed out";
    case Why::kClosed: return "closed";
    case Why::kDataConnection: return "no data connection";
    case Why::kTls: return "TLS failed";
    case Why::kLocalFile: return "local file";
    case Why::kCancelled: return "cancelled";
    case Why::kNotSent: return "not sent";
    case Why::kProxy: return mText;
  }
  return "unknown";
}
