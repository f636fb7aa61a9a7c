#include "ui/dialog_client.h"

#include "platform/descriptor_io.h"
#include "platform/sigpipe_guard.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

extern char** environ;

namespace dialog {
namespace {

constexpr const char kHelperName[] = "kestrel-dialog";
// An answer is a few records; anything this large is not one of ours.
constexpr size_t kMaxAnswer = 64u << 20;

std::string errnoText(int error) { return std::strerror(error); }

// A pipe whose ends stay out of every other child of the host.
struct Pipe {
  int read = -1;
  int write = -1;
  bool open() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    read = fds[0];
    write = fds[1];
    return true;
  }
  ~Pipe() {
    closeRead();
    closeWrite();
  }
  void closeRead() {
    if (read >= 0) ::close(read);
    read = -1;
  }
  void closeWrite() {
    if (write >= 0) ::close(write);
    write = -1;
  }
};

// Moves fd above the standard descriptors, so dup2 onto 0 or 1 in the child
// cannot close a pipe end that is still to be duplicated.
bool liftAboveStandard(int& fd) {
  if (fd > 2) return true;
  int lifted = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (lifted < 0) return false;
  ::close(fd);
  fd = lifted;
  return true;
}

// Waits for the child. Returns false with a reason when it did not exit with
// status 0. A host that reaps its children itself (SIGCHLD ignored or a
// handler of its own) leaves us ECHILD; the answer alone then decides.
bool waitForExit(pid_t pid, std::string& reason) {
  int status = 0;
  pid_t got;
  do {
    got = waitpid(pid, &status, 0);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return errno == ECHILD;
  if (WIFSIGNALED(status)) {
    reason = std::string("the dialog helper was killed by signal ") + std::to_string(WTERMSIG(status));
    return false;
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
    reason = "the dialog helper exited with status " + std::to_string(WEXITSTATUS(status));
    return false;
  }
  return true;
}

}  // namespace

bool displayAvailable() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 && *x11) || (wayland && *wayland);
}

std::string helperPath() {
  const char* configured = std::getenv("KESTREL_DIALOG");
  if (configured && *configured) return configured;
  Dl_info info;
  if (dladdr(reinterpret_cast<void*>(&helperPath), &info) && info.dli_fname && *info.dli_fname) {
    std::string library = info.dli_fname;
    size_t slash = library.rfind('/');
    if (slash != std::string::npos) return library.substr(0, slash + 1) + kHelperName;
  }
  return std::string("./") + kHelperName;
}

HelperResult runHelper(const std::string& request) {
  HelperResult result;
  const std::string path = helperPath();
  Pipe toHelper, fromHelper;
  if (!toHelper.open() || !fromHelper.open() || !liftAboveStandard(toHelper.read) ||
      !liftAboveStandard(fromHelper.write)) {
    result.reason = "cannot create the pipes to the dialog helper: " + errnoText(errno);
    return result;
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, toHelper.read, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, fromHelper.write, STDOUT_FILENO);
  // The host's own descriptors (sockets, files) are none of the helper's business.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  // The helper starts with default signal handling, whatever the host changed.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t empty, defaults;
  sigemptyset(&empty);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGCHLD);
  posix_spawnattr_setsigmask(&attributes, &empty);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
  pid_t pid = -1;
  int spawned = posix_spawn(&pid, path.c_str(), &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) {
    result.reason = "cannot start the dialog helper " + path + ": " + errnoText(spawned);
    return result;
  }
  toHelper.closeRead();
  fromHelper.closeWrite();

  bool written;
  {
    // A helper that died early gives EPIPE instead of killing the host.
    platform::SigpipeGuard guard;
    written = platform::writeAll(toHelper.write, request);
  }
  toHelper.closeWrite();
  std::string answerText;
  bool read = platform::readAll(fromHelper.read, answerText, kMaxAnswer);
  if (!read) kill(pid, SIGKILL);
  fromHelper.closeRead();
  std::string exitReason;
  bool exited = waitForExit(pid, exitReason);

  result.status = HelperResult::Failed;
  if (!exited) {
    result.reason = exitReason;
  } else if (!written) {
    result.reason = "the dialog helper did not take its input";
  } else if (!read) {
    result.reason = "cannot read the dialog helper's answer";
  } else if (std::optional<Answer> answer = decodeAnswer(answerText)) {
    result.status = HelperResult::Answered;
    result.answer = std::move(*answer);
  } else {
    result.reason = "the dialog helper gave no valid answer";
  }
  return result;
}

}  // namespace dialog
