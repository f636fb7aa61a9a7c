// The session's lock: not recursive, and a waiter learns who holds it.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "plugin/SessionLock.h"

namespace {

using Holder = SessionLock::Holder;
using Taken = SessionLock::Taken;
// Checks SessionLock with one thread, then with two. While a thread waits in lock, its callback is
// given the current holder and decides by its result: false goes on waiting, true gives up. The
// returned Taken value tells apart a lock obtained, a wait given up and a thread that already
// holds it.
constexpr std::chrono::milliseconds kPoll{5};

TEST(SessionLock, AThreadThatHoldsItIsToldSoInsteadOfGettingItTwice) {
  SessionLock lock;
  ASSERT_TRUE(lock.tryLock(Holder::kOperation));
  EXPECT_TRUE(lock.heldByThisThread());
  EXPECT_FALSE(lock.tryLock(Holder::kKeepAlive));
  bool asked = false;
  // The callback sets the flag and would also give up, so a wrongly started wait ends instead of
  // hanging.
  EXPECT_EQ(lock.lock(Holder::kOperation, [&](Holder) { return asked = true; }, kPoll), Taken::kHeldByThisThread);
  EXPECT_FALSE(asked) << "no wait, no question";
  lock.unlock();
  EXPECT_EQ(lock.holder(), Holder::kNobody);
  EXPECT_EQ(lock.lock(Holder::kBorrower, nullptr, kPoll), Taken::kTaken);
  EXPECT_EQ(lock.holder(), Holder::kBorrower);
  lock.unlock();
}

TEST(SessionLock, AWaiterIsAskedWhoHoldsItAndGetsItWhenItIsFree) {
  SessionLock lock;
  ASSERT_TRUE(lock.tryLock(Holder::kKeepAlive));
  std::atomic<int> questions{0};
  std::atomic<Holder> seen{Holder::kNobody};
  // Starts as the opposite of the expected result, so the check below proves that lock returned
  // kTaken.
  Taken taken = Taken::kGaveUp;
  std::thread waiter([&] {
    taken = lock.lock(Holder::kOperation, [&](Holder holder) {
      // Stored before the count goes up, so the main thread sees the holder once it sees a
      // question.
      seen = holder;
      ++questions;
      return false;
    }, kPoll);
    EXPECT_FALSE(lock.tryLock(Holder::kKeepAlive));
    lock.unlock();
  });
  while (questions == 0) std::this_thread::yield();
  EXPECT_TRUE(lock.heldByThisThread());
  // Released only after the first question; otherwise the waiter might get the lock without being
  // asked.
  lock.unlock();
  waiter.join();
  EXPECT_EQ(taken, Taken::kTaken);
  EXPECT_EQ(seen, Holder::kKeepAlive);
  EXPECT_EQ(lock.holder(), Holder::kNobody);
}

TEST(SessionLock, AWaiterThatGivesUpLeavesItToItsHolder) {
  SessionLock lock;
  ASSERT_TRUE(lock.tryLock(Holder::kBorrower));
  Taken taken = Taken::kTaken;
  std::thread([&] {
    // True for kBorrower, so the first question ends the wait.
    taken = lock.lock(Holder::kOperation, [](Holder holder) { return holder == Holder::kBorrower; }, kPoll);
    EXPECT_FALSE(lock.heldByThisThread());
  }).join();
  EXPECT_EQ(taken, Taken::kGaveUp);
  EXPECT_EQ(lock.holder(), Holder::kBorrower);
  EXPECT_TRUE(lock.heldByThisThread());
  lock.unlock();
}

}  // namespace
