// The lock an operation holds on a session while it uses it. Not recursive:
// a thread that already holds it is told so instead of getting the session a
// second time (an export called from inside a host callback would otherwise
// run its exchange in the middle of the one that made the callback). It
// knows who holds it, so that a waiter can tell the keep-alive's short
// exchange from a worker's whole transfer: the host's main thread must never
// wait for a worker, whose progress reports the host serves on that very
// thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class SessionLock {
 public:
  enum class Holder {
    kNobody,
    kOperation,  // an operation on the session's own thread
    kKeepAlive,
    kBorrower,   // a worker's operation on a browsing session (one-login servers)
  };
  enum class Taken { kTaken, kHeldByThisThread, kGaveUp };

  // Without waiting: false when anyone holds it.
  bool tryLock(Holder as);
  // Waits while another thread holds it. `giveUp` is asked, without any lock
  // held (it may call the host), when the lock is found held and then at
  // least every `poll`; true ends the wait with kGaveUp.
  Taken lock(Holder as, const std::function<bool(Holder current)>& giveUp, std::chrono::milliseconds poll);
  // Only by the thread that took it.
  void unlock();

  bool heldByThisThread() const;
  Holder holder() const;

 private:
  mutable std::mutex mMutex;  // guards the two members below, never held across a wait for the server
  std::condition_variable mFreed;
  Holder mHolder = Holder::kNobody;
  std::thread::id mOwner;
};
