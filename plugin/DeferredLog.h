// The log of a thread that must not call the host (the keep-alive): its
// lines wait until the next export passes them on.
#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>

#include "log/CLog.h"

class DeferredLog : public CLog {
 public:
  void log(const std::string& text) override { keep(text); }
  void debug(const std::string&) override {}
  void connect(const std::string& text) override { keep(text); }
  void disconnect(const std::string& text) override { keep(text); }

  // Hands every waiting line to `target` as a log line, oldest first.
  void passOn(CLog& target);

 private:
  void keep(const std::string& text);

  // Half an hour of idle sessions must not grow without bound: the oldest
  // lines go first.
  static constexpr size_t kMaxLines = 500;
  std::mutex mLock;
  std::deque<std::string> mLines;
};
