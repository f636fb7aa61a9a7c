/*
 * Blocks SIGPIPE in the constructor and clears it away in the destructor, both through the calling
 * thread's mask, so a guard must end on the thread that made it. Both keep errno, so a failed
 * write's error survives the guard.
 */
#include "platform/sigpipe_guard.h"

#include <pthread.h>

#include <cerrno>
#include <ctime>

namespace platform {
namespace {

sigset_t onlySigpipe() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  return set;
}

bool sigpipePending() {
  sigset_t pending;
  return sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
}

}  // namespace

SigpipeGuard::SigpipeGuard() {
  const int savedErrno = errno;
  const sigset_t set = onlySigpipe();
  // If SIGPIPE was already blocked, the guard stays inactive and leaves the mask and pending
  // signals to whoever blocked it.
  if (pthread_sigmask(SIG_BLOCK, &set, &mPrevious) == 0 && sigismember(&mPrevious, SIGPIPE) == 0) {
    mActive = true;
    mWasPending = sigpipePending();
  }
  errno = savedErrno;
}

SigpipeGuard::~SigpipeGuard() {
  if (!mActive) return;
  const int savedErrno = errno;
  if (!mWasPending && sigpipePending()) {
    const sigset_t set = onlySigpipe();
    const timespec noWait{0, 0};
    // The zero timeout keeps this from waiting if the signal is gone; only an interruption repeats
    // the call.
    while (sigtimedwait(&set, nullptr, &noWait) == -1 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &mPrevious, nullptr);
  errno = savedErrno;
}

}  // namespace platform
