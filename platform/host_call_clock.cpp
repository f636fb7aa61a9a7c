#include "platform/host_call_clock.h"

#include <chrono>

namespace host_call_clock {
namespace {
// Each thread's own pause. A worker whose callback the host marshals to its
// main thread waits there for as long as the main thread is busy; if that
// stopped the main thread's clock too, a main thread waiting on a silent
// server would never reach its limit, and neither thread would return.
struct ThreadPause {
  int depth = 0;
  std::chrono::steady_clock::time_point start;
  std::chrono::steady_clock::duration paused{0};
};
thread_local ThreadPause tPause;
}  // namespace

ACE_Time_Value now() {
  const auto current = std::chrono::steady_clock::now();
  // While paused the clock shows the moment the pause began.
  const auto running = (tPause.depth > 0 ? tPause.start : current).time_since_epoch() - tPause.paused;
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(running).count();
  return ACE_Time_Value(static_cast<time_t>(us / 1000000), static_cast<suseconds_t>(us % 1000000));
}

HostCallPause::HostCallPause() {
  if (tPause.depth++ == 0) tPause.start = std::chrono::steady_clock::now();
}

HostCallPause::~HostCallPause() {
  if (--tPause.depth == 0) tPause.paused += std::chrono::steady_clock::now() - tPause.start;
}

}  // namespace host_call_clock
