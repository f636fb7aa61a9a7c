#include "platform/host_call_clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using host_call_clock::HostCallPause;
using host_call_clock::now;

// Lets real time pass: every clock that runs must show at least this much.
void letTimePass(std::chrono::milliseconds span) {
  const auto until = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(span / 10);
}

TEST(HostCallClock, StandsStillInsideAPauseAndNestedPauses) {
  const ACE_Time_Value before = now();
  ACE_Time_Value atPause;
  {
    HostCallPause outer;
    atPause = now();
    letTimePass(std::chrono::milliseconds(30));
    {
      HostCallPause inner;
      letTimePass(std::chrono::milliseconds(30));
    }
    // The inner pause ended, the outer one still holds.
    EXPECT_EQ(now(), atPause);
  }
  EXPECT_GE(atPause, before);
  // Afterwards the clock runs on from where it stood, without the pause.
  const ACE_Time_Value after = now();
  EXPECT_LT(after - atPause, ACE_Time_Value(0, 50 * 1000));
  letTimePass(std::chrono::milliseconds(20));
  EXPECT_GE(now() - after, ACE_Time_Value(0, 20 * 1000));
}

// A worker inside a host call (the host may keep it waiting on its main
// thread) must not stop the clock of the thread that waits on a server.
TEST(HostCallClock, APauseOnOneThreadLeavesAnotherThreadsClockRunning) {
  std::mutex mutex;
  std::condition_variable changed;
  bool paused = false, done = false;
  std::thread worker([&] {
    HostCallPause inHost;
    std::unique_lock<std::mutex> lock(mutex);
    paused = true;
    changed.notify_all();
    changed.wait(lock, [&] { return done; });
  });
  {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return paused; });
  }
  const ACE_Time_Value start = now();
  letTimePass(std::chrono::milliseconds(50));
  const ACE_Time_Value elapsed = now() - start;
  {
    std::lock_guard<std::mutex> lock(mutex);
    done = true;
  }
  changed.notify_all();
  worker.join();
  EXPECT_GE(elapsed, ACE_Time_Value(0, 50 * 1000));
}

}  // namespace
