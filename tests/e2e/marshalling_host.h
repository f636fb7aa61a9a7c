// The host's side of a background operation, as the file manager runs it:
// a worker's progress report waits until the main thread has taken it from
// its queue, and the main thread serves the reports only between its own
// exports.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "tests/e2e/loaded_plugin.h"

namespace kestrel::e2e {

// The main thread of the test is the host's main thread.
class MarshallingHost {
 public:
  explicit MarshallingHost(std::thread::id mainThread) : mMainThread(mainThread) {
    HostRecord::instance().onProgress([this](int) {
      if (std::this_thread::get_id() == mMainThread) return false;
      std::unique_lock<std::mutex> lock(mLock);
      const int ticket = ++mPosted;
      mChanged.notify_all();
      mChanged.wait(lock, [&] { return mServed >= ticket; });
      return false;
    });
  }
  ~MarshallingHost() { HostRecord::instance().onProgress(nullptr); }

  // Runs `work` on a worker thread; on the main thread, `atFirstReport` runs
  // while the worker waits in its first progress report, and every report
  // is answered until the worker is done.
  void run(const std::function<void()>& work, const std::function<void()>& atFirstReport) {
    std::thread worker([&] {
      work();
      std::lock_guard<std::mutex> lock(mLock);
      mDone = true;
      mChanged.notify_all();
    });
    bool first = true;
    std::unique_lock<std::mutex> lock(mLock);
    while (true) {
      mChanged.wait(lock, [&] { return mDone || mPosted > mServed; });
      if (mPosted > mServed) {
        if (first) {
          first = false;
          lock.unlock();
          atFirstReport();
          lock.lock();
        }
        mServed = mPosted;
        mChanged.notify_all();
        continue;
      }
      if (mDone) break;
    }
    lock.unlock();
    worker.join();
    reportsServed = mServed;
  }

  int reportsServed = 0;

 private:
  std::thread::id mMainThread;
  std::mutex mLock;
  std::condition_variable mChanged;
  int mPosted = 0, mServed = 0;
  bool mDone = false;
};

}  // namespace kestrel::e2e
