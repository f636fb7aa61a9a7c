#include "platform/part_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace part_file {
namespace {

bool lockNow(int fd) {
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EINTR) return false;
  }
}

}  // namespace

Lock& Lock::operator=(Lock&& other) noexcept {
  if (this != &other) {
    release();
    mHandle = other.mHandle;
    other.mHandle = -1;
  }
  return *this;
}

void Lock::release() {
  if (mHandle == -1) return;
  ::close(static_cast<int>(mHandle));
  mHandle = -1;
}

bool keepsForLater() { return true; }

Claim claim(const std::string& path, Lock& lock) {
  lock.release();
  // O_NONBLOCK: a FIFO in its place must not hold the caller.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    struct stat entry;
    return errno == ENOENT && ::lstat(path.c_str(), &entry) != 0 ? Claim::kAbsent : Claim::kOther;
  }
  struct stat info;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return Claim::kOther;
  }
  if (!lockNow(fd)) {
    const bool busy = errno == EWOULDBLOCK;
    ::close(fd);
    return busy ? Claim::kBusy : Claim::kOther;
  }
  lock.mHandle = fd;
  return Claim::kTaken;
}

std::FILE* create(const std::string& path, const std::string& permissionsOf, Lock& lock) {
  lock.release();
  struct stat old;
  const bool copiesMode = ::lstat(permissionsOf.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return nullptr;
  // Locked before anything else: an unlocked part without its record is
  // another download's to remove. The lock is held through a descriptor of
  // its own (a duplicate shares it), which outlives the stream.
  const int held = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  const bool locked = held >= 0 && lockNow(held);
  if (locked && copiesMode) (void)::fchmod(fd, old.st_mode & 07777);
  std::FILE* file = locked ? ::fdopen(fd, "wb") : nullptr;
  if (file == nullptr) {
    const int error = errno;
    if (held >= 0) ::close(held);
    ::close(fd);
    ::unlink(path.c_str());
    errno = error;
    return nullptr;
  }
  std::setvbuf(file, nullptr, _IONBF, 0);
  lock.mHandle = held;
  return file;
}

}  // namespace part_file
