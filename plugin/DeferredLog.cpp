/*
 * Queues log lines under a mutex until passOn() drains them.
 */
#include "plugin/DeferredLog.h"

#include <utility>

void DeferredLog::keep(const std::string& text) {
  std::lock_guard<std::mutex> lock(mLock);
  if (mLines.size() >= kMaxLines) mLines.pop_front();
  mLines.push_back(text);
}

void DeferredLog::passOn(CLog& target) {
  std::deque<std::string> lines;
  {
    std::lock_guard<std::mutex> lock(mLock);
    // Logging happens after unlocking, so a slow target never blocks keep().
    lines.swap(mLines);
  }
  for (const std::string& line : lines) target.log(line);
}
