// What one exchange with the server came to: ok, or why not, with the reply
// that decided it. A small value, cheap to copy, made by the control channel
// and the session; the session turns it into the host's result codes where
// it answers the dispatcher. The log keeps its own lines for the user.
#pragma once

#include <string>
#include <utility>

class ExchangeResult {
 public:
  enum class Why {
    kNone,       // ok
    kReply,      // the server answered otherwise than the exchange needed
    kTimedOut,   // no answer within the time limit
    kClosed,     // the connection closed (or broke off) first
    kTls,        // a TLS handshake failed or its certificate was refused
    kLocalFile,  // the local file could not be read or written
    kCancelled,  // the user cancelled the transfer
    kNotSent,    // the command was never sent: its argument holds a line break
  };

  // Ok; the confirming reply when there was one.
  ExchangeResult() = default;
  static ExchangeResult ok(int code = 0, std::string text = std::string()) {
    return ExchangeResult(Why::kNone, code, std::move(text));
  }
  static ExchangeResult reply(int code, std::string text) { return ExchangeResult(Why::kReply, code, std::move(text)); }
  static ExchangeResult timedOut() { return ExchangeResult(Why::kTimedOut, 0, std::string()); }
  static ExchangeResult closed() { return ExchangeResult(Why::kClosed, 0, std::string()); }
  static ExchangeResult tls() { return ExchangeResult(Why::kTls, 0, std::string()); }
  static ExchangeResult localFile() { return ExchangeResult(Why::kLocalFile, 0, std::string()); }
  static ExchangeResult cancelled() { return ExchangeResult(Why::kCancelled, 0, std::string()); }
  static ExchangeResult notSent() { return ExchangeResult(Why::kNotSent, 0, std::string()); }

  bool isOk() const { return mWhy == Why::kNone; }
  Why why() const { return mWhy; }
  // The deciding reply's code and text; 0 and empty when no reply decided.
  int code() const { return mCode; }
  const std::string& text() const { return mText; }

  // For failure messages: "reply 550 No such file", "timed out", "ok".
  std::string toString() const;

 private:
  ExchangeResult(Why why, int code, std::string text) : mWhy(why), mCode(code), mText(std::move(text)) {}

  Why mWhy = Why::kNone;
  int mCode = 0;
  std::string mText;
};
