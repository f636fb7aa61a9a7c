// A write to a closed socket inside the guard fails with EPIPE instead of
// killing the process, and leaves neither a pending signal nor a changed
// signal mask behind.
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/sigpipe_guard.h"

namespace {

bool blocked() {
  sigset_t mask;
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  return sigismember(&mask, SIGPIPE) == 1;
}

bool pending() {
  sigset_t set;
  sigpending(&set);
  return sigismember(&set, SIGPIPE) == 1;
}

TEST(SigpipeGuard, AWriteToAClosedPeerFailsInsteadOfKillingTheProcess) {
  // In a child, so that a fault ends the child, not the test run.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGPIPE, SIG_DFL);
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) _exit(10);
    close(fds[1]);
    int error = 0;
    {
      platform::SigpipeGuard guard;
      if (write(fds[0], "x", 1) != -1) _exit(11);
      error = errno;
      {
        platform::SigpipeGuard nested;  // does nothing
      }
      if (!blocked()) _exit(12);
    }
    if (error != EPIPE) _exit(13);
    if (blocked() || pending()) _exit(14);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(SigpipeGuard, ASignalThatIsNotOursStaysPending) {
  sigset_t set, old;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &set, &old);
  pthread_kill(pthread_self(), SIGPIPE);
  {
    platform::SigpipeGuard guard;  // already blocked: leaves it alone
  }
  EXPECT_TRUE(pending());
  const timespec noWait{0, 0};
  EXPECT_EQ(sigtimedwait(&set, nullptr, &noWait), SIGPIPE);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

}  // namespace
