/*
 * A mutex guards the holder and its thread id; the session counts as taken while the holder is not
 * kNobody. Waiters sleep on mFreed, which unlock() signals after clearing both.
 */
#include "plugin/SessionLock.h"

bool SessionLock::tryLock(Holder as) {
  std::lock_guard<std::mutex> guard(mMutex);
  if (mHolder != Holder::kNobody) return false;
  mHolder = as;
  mOwner = std::this_thread::get_id();
  return true;
}

SessionLock::Taken SessionLock::lock(Holder as, const std::function<bool(Holder current)>& giveUp,
                                     std::chrono::milliseconds poll) {
  std::unique_lock<std::mutex> guard(mMutex);
  while (mHolder != Holder::kNobody) {
    if (mOwner == std::this_thread::get_id()) return Taken::kHeldByThisThread;
    const Holder current = mHolder;
    guard.unlock();
    const bool stop = giveUp && giveUp(current);
    guard.lock();
    // Checked before the holder is looked at again: even if the lock came free while giveUp ran,
    // the caller gets kGaveUp and holds nothing.
    if (stop) return Taken::kGaveUp;
    // An unlock() ends this wait early; otherwise the loop asks giveUp again after `poll`.
    mFreed.wait_for(guard, poll, [this] { return mHolder == Holder::kNobody; });
  }
  mHolder = as;
  mOwner = std::this_thread::get_id();
  return Taken::kTaken;
}

void SessionLock::unlock() {
  {
    std::lock_guard<std::mutex> guard(mMutex);
    mHolder = Holder::kNobody;
    mOwner = std::thread::id();
  }
  mFreed.notify_all();
}

bool SessionLock::heldByThisThread() const {
  std::lock_guard<std::mutex> guard(mMutex);
  return mHolder != Holder::kNobody && mOwner == std::this_thread::get_id();
}

SessionLock::Holder SessionLock::holder() const {
  std::lock_guard<std::mutex> guard(mMutex);
  return mHolder;
}
