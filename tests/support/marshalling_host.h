// A host that runs its worker threads' progress reports on its main thread
// and serves them only between its own exports, as the Linux file manager
// does with background transfers: a worker's report is posted to the main
// thread and the worker waits until the main thread has answered it, which
// it does only when it is idle (serve()), never while it is inside an
// export of its own.
//
// The thread that makes the host is its main thread. Requests are not
// marshalled: the plugin never asks from a worker thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kestrel::test {

class HostRecorder;

class MarshallingHost {
 public:
  // Becomes the recorder's progress hook; every report goes on (none asks
  // the plugin to stop).
  explicit MarshallingHost(HostRecorder& recorder);
  // Serves reports until every worker has finished, then joins them.
  ~MarshallingHost();
  MarshallingHost(const MarshallingHost&) = delete;
  MarshallingHost& operator=(const MarshallingHost&) = delete;

  // A background operation of the host: `work` runs on a new worker thread.
  void startWorker(std::function<void()> work);

  // The main thread between exports: answers the reports waiting and those
  // that come until every worker has finished or `limit` has passed. True
  // when every worker had finished.
  bool serve(std::chrono::milliseconds limit);
  // The main thread busy elsewhere: serves nothing and waits until a worker
  // waits in a report. True when one does within `limit`.
  bool waitForWaitingReport(std::chrono::milliseconds limit);

  int reportsPosted() const;
  int reportsServed() const;
  bool workersDone() const;

 private:
  bool onProgress();

  HostRecorder& mRecorder;
  const std::thread::id mMainThread;
  mutable std::mutex mLock;
  std::condition_variable mChanged;
  int mPosted = 0;
  int mServed = 0;
  int mRunning = 0;
  std::vector<std::thread> mWorkers;
};

}  // namespace kestrel::test
