// Keeps a write to a socket the server has closed from killing the host.
//
// On POSIX systems such a write raises SIGPIPE, whose default action ends
// the process: the whole file manager. Plain sends pass MSG_NOSIGNAL, but
// OpenSSL writes through its own socket layer (records, close_notify) and
// cannot be told to. The guard blocks SIGPIPE on the calling thread for its
// lifetime; a SIGPIPE that one of our writes raised meanwhile (the write
// itself fails with EPIPE) is taken off the thread before the old signal
// mask comes back, so the host never sees it. Nested guards do nothing.
// Elsewhere (Windows) there is no such signal and the guard is empty.
#pragma once

#if !defined(_WIN32)
#include <signal.h>
#endif

namespace platform {

class SigpipeGuard {
 public:
  SigpipeGuard();
  ~SigpipeGuard();
  SigpipeGuard(const SigpipeGuard&) = delete;
  SigpipeGuard& operator=(const SigpipeGuard&) = delete;

 private:
#if !defined(_WIN32)
  sigset_t mPrevious;
  bool mActive = false;      // this guard blocked the signal
  bool mWasPending = false;  // a SIGPIPE that is not ours was already waiting
#endif
};

}  // namespace platform
