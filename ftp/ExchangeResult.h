// What one exchange with the server came to: ok, or why not, with the reply
// that decided it; for a download or an upload also how far it got and what
// became of the local file. A small value, made by the control channel and
// the session and returned by each exchange; the session turns it into the
// host's result codes where it answers the dispatcher (host_file_result.h).
// The log keeps its own lines for the user.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "transfer/LocalFileOutcome.h"

class ExchangeResult {
 public:
  enum class Why {
    kNone,       // ok
    kReply,      // the server answered otherwise than the exchange needed
    kTimedOut,   // no answer within the time limit
    kClosed,     // the connection closed (or broke off) first
    kDataConnection,  // the data connection could not be made (its address unreadable, its port refused)
    kTls,        // a TLS handshake failed or its certificate was refused
    kLocalFile,  // the local file could not be read or written
    kCancelled,  // the user cancelled the transfer
    kNotSent,    // the command was never sent: its argument holds a line break
    kProxy,      // the proxy could not be reached or refused the way on; text() says how
  };

  // Ok; the confirming reply when there was one.
  ExchangeResult() = default;
  static ExchangeResult ok(int code = 0, std::string text = std::string()) {
    return ExchangeResult(Why::kNone, code, std::move(text));
  }
  static ExchangeResult reply(int code, std::string text) { return ExchangeResult(Why::kReply, code, std::move(text)); }
  static ExchangeResult timedOut() { return ExchangeResult(Why::kTimedOut, 0, std::string()); }
  static ExchangeResult closed() { return ExchangeResult(Why::kClosed, 0, std::string()); }
  // Closed by this side: the server sent more than `bound` allows ("a reply
  // line longer than 64 KiB", ...).
  static ExchangeResult closedOnBound(std::string bound) {
    ExchangeResult result = closed();
    result.mBound = std::move(bound);
    return result;
  }
  static ExchangeResult dataConnection() { return ExchangeResult(Why::kDataConnection, 0, std::string()); }
  static ExchangeResult tls() { return ExchangeResult(Why::kTls, 0, std::string()); }
  static ExchangeResult localFile() { return ExchangeResult(Why::kLocalFile, 0, std::string()); }
  static ExchangeResult cancelled() { return ExchangeResult(Why::kCancelled, 0, std::string()); }
  static ExchangeResult notSent() { return ExchangeResult(Why::kNotSent, 0, std::string()); }
  // "through the SOCKS5 proxy p:1080: ...": the proxy and what it said.
  static ExchangeResult proxy(std::string text) { return ExchangeResult(Why::kProxy, 0, std::move(text)); }

  bool isOk() const { return mWhy == Why::kNone; }
  Why why() const { return mWhy; }
  // The deciding reply's code and text; 0 and empty when no reply decided.
  int code() const { return mCode; }
  const std::string& text() const { return mText; }
  // For a connection this side closed on a bound, what the server sent
  // beyond it; empty otherwise.
  const std::string& bound() const { return mBound; }

  // For failure messages: "reply 550 No such file", "timed out", "ok".
  std::string toString() const;

  // What a listing, download or upload got to; all zero for other exchanges
  // and for one that never started.
  struct Transfer {
    bool began = false;        // 150 or 125 came
    bool restRefused = false;  // the server refused the "REST" of a resumed transfer
    int finalReply = 0;        // the transfer's final reply code, 0 when none came
    LocalFileOutcome local;
  };
  const Transfer& transfer() const { return mTransfer; }
  void setTransfer(const Transfer& transfer) { mTransfer = transfer; }

  // Every line of the deciding reply, for a reply that lists (FEAT); empty
  // otherwise.
  const std::vector<std::string>& lines() const { return mLines; }
  void setLines(std::vector<std::string> lines) { mLines = std::move(lines); }

  // The same facts, another why: the connection was lost after the exchange.
  ExchangeResult closedAfter() const {
    ExchangeResult result = closed();
    result.mTransfer = mTransfer;
    return result;
  }

 private:
  ExchangeResult(Why why, int code, std::string text) : mWhy(why), mCode(code), mText(std::move(text)) {}

  Why mWhy = Why::kNone;
  int mCode = 0;
  std::string mText;
  std::string mBound;
  Transfer mTransfer;
  std::vector<std::string> mLines;
};
