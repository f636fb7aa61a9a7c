/*
 * Makes a worker thread's progress report wait for the main thread. Each report takes the next
 * number from mPosted and sleeps until mServed reaches it; serve(), run on the main thread, raises
 * mServed to mPosted and so frees all waiting reports at once. The counters, mRunning among them,
 * are guarded by mLock, and one condition variable announces their changes, so each waiter tests
 * its own condition.
 */
#include "tests/support/marshalling_host.h"

#include <utility>

#include "tests/support/recording_host.h"

namespace kestrel::test {

MarshallingHost::MarshallingHost(HostRecorder& recorder)
    : mRecorder(recorder), mMainThread(std::this_thread::get_id()) {
  mRecorder.onProgress([this](int) { return onProgress(); });
}

MarshallingHost::~MarshallingHost() {
  // A bare join() would hang on a worker that waits in a report, so reports are served until
  // mRunning is 0.
  while (!serve(std::chrono::hours(1))) {
  }
  for (std::thread& worker : mWorkers) worker.join();
  mRecorder.onProgress(nullptr);
}

bool MarshallingHost::onProgress() {
  // The main thread's own reports are answered where they are made.
  if (std::this_thread::get_id() == mMainThread) return false;
  std::unique_lock<std::mutex> lock(mLock);
  const int ticket = ++mPosted;
  mChanged.notify_all();
  // With tickets 1 and 2 waiting, one pass of serve() sets mServed to 2 and releases both.
  mChanged.wait(lock, [&] { return mServed >= ticket; });
  return false;
}

void MarshallingHost::startWorker(std::function<void()> work) {
  {
    std::lock_guard<std::mutex> lock(mLock);
    // Counted before the thread exists: otherwise a serve() called right after could see 0 and
    // return before the work began.
    ++mRunning;
  }
  mWorkers.emplace_back([this, work = std::move(work)] {
    work();
    std::lock_guard<std::mutex> lock(mLock);
    --mRunning;
    mChanged.notify_all();
  });
}

bool MarshallingHost::serve(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::unique_lock<std::mutex> lock(mLock);
  for (;;) {
    if (mServed < mPosted) {
      mServed = mPosted;
      mChanged.notify_all();
    }
    if (mRunning == 0) return true;
    if (!mChanged.wait_until(lock, deadline, [&] { return mRunning == 0 || mServed < mPosted; }))
      return false;
  }
}

bool MarshallingHost::waitForWaitingReport(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(mLock);
  return mChanged.wait_for(lock, limit, [&] { return mServed < mPosted; });
}

int MarshallingHost::reportsPosted() const {
  std::lock_guard<std::mutex> lock(mLock);
  return mPosted;
}

int MarshallingHost::reportsServed() const {
  std::lock_guard<std::mutex> lock(mLock);
  return mServed;
}

bool MarshallingHost::workersDone() const {
  std::lock_guard<std::mutex> lock(mLock);
  return mRunning == 0;
}

}  // namespace kestrel::test
