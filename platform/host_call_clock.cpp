#include "platform/host_call_clock.h"

#include <chrono>
#include <mutex>

namespace host_call_clock {
namespace {
// The host calls in from more than one thread (one at a time), and a
// callback may log from another: the pause is process-wide and guarded.
std::mutex gMutex;
int gDepth = 0;
std::chrono::steady_clock::time_point gPauseStart;
std::chrono::steady_clock::duration gPaused{0};
}  // namespace

ACE_Time_Value now() {
  const auto current = std::chrono::steady_clock::now();
  std::chrono::steady_clock::duration running;
  {
    std::lock_guard<std::mutex> lock(gMutex);
    // While paused the clock shows the moment the pause began.
    running = (gDepth > 0 ? gPauseStart : current).time_since_epoch() - gPaused;
  }
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(running).count();
  return ACE_Time_Value(static_cast<time_t>(us / 1000000), static_cast<suseconds_t>(us % 1000000));
}

HostCallPause::HostCallPause() {
  std::lock_guard<std::mutex> lock(gMutex);
  if (gDepth++ == 0) gPauseStart = std::chrono::steady_clock::now();
}

HostCallPause::~HostCallPause() {
  std::lock_guard<std::mutex> lock(gMutex);
  if (--gDepth == 0) gPaused += std::chrono::steady_clock::now() - gPauseStart;
}

}  // namespace host_call_clock
