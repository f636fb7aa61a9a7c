// Runs a piece of a test in a forked child under another identity, so that
// permission bits bind it (root would pass them for the wrong reason).
#pragma once

#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace kestrel::test {

// Runs `body` in a forked child; when the test runs as root the child first
// gives up its rights and runs as `uid`:`gid`, otherwise as the test's own
// user. The body returns "" on success or what went wrong; so does runAs,
// with the child's failures (it could not give up root, it did not exit).
inline std::string runAs(uid_t uid, gid_t gid, const std::function<std::string()>& body) {
  int channel[2];
  if (::pipe(channel) != 0) return "pipe failed";
  const pid_t child = ::fork();
  if (child < 0) return "fork failed";
  if (child == 0) {
    ::close(channel[0]);
    std::string failure;
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0))
      failure = "could not give up root's rights";
    if (failure.empty()) failure = body();
    const ssize_t ignored = ::write(channel[1], failure.data(), failure.size());
    (void)ignored;
    ::_exit(0);
  }
  ::close(channel[1]);
  std::string failure;
  char buffer[512];
  ssize_t length;
  while ((length = ::read(channel[0], buffer, sizeof buffer)) > 0) failure.append(buffer, static_cast<size_t>(length));
  ::close(channel[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status)) return "the child did not finish: status " + std::to_string(status);
  return failure;
}

}  // namespace kestrel::test
