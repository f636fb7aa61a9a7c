/*
 * Reads and rewrites a file while checking who else could change it, and provides a lock for doing
 * both in one go. read opens the path once, judges the open descriptor by type, owner and mode,
 * and takes the content from that same descriptor. replace writes a temporary file in the same
 * directory, syncs it and renames it over the path. Neither takes the lock itself: a caller that
 * reads, changes and replaces must hold a Lock on the same path throughout.
 */
#include "platform/private_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/descriptor_io.h"

namespace private_file {
namespace {

// Reads errno, so it must run before any cleanup call that could change it.
std::string systemError(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

// "a" gives ".", "/a" gives "/" and "/x/a" gives "/x".
std::string directoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Why a file with these attributes may not be believed, "" when it may.
std::string judged(const struct stat& info) {
  if (!S_ISREG(info.st_mode)) return "is not a regular file";
  // Root is accepted as owner because it can change the file whatever the mode says.
  if (info.st_uid != ::geteuid() && info.st_uid != 0) return "belongs to user " + std::to_string(info.st_uid);
  if (info.st_mode & (S_IWGRP | S_IWOTH)) {
    char mode[8];
    // The mask drops the file type: 0100664 prints as "0664", and with the group bit alone set the
    // text names the group.
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    return std::string("can be changed by ") + ((info.st_mode & S_IWOTH) ? "every user" : "its group") +
           " (mode " + mode + ")";
  }
  return std::string();
}

}  // namespace

Contents read(const std::string& path) {
  Contents result;
  // O_NONBLOCK: a FIFO put in its place must not hold the caller.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    struct stat link;
    if (errno == ENOENT) {
      result.state = Contents::State::Absent;
    } else if (errno == ELOOP && ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
      // ELOOP can also come from links among the directories above, so lstat has confirmed that
      // the entry itself is a link.
      result.state = Contents::State::Untrusted;
      result.why = "is a symbolic link";
    } else {
      result.state = Contents::State::Unreadable;
      result.why = systemError("cannot read", path);
    }
    return result;
  }
  // Asking the descriptor, not the path, ties the verdict to the file that is read below, even if
  // the path is given to another file meanwhile.
  struct stat info;
  if (::fstat(fd, &info) != 0) {
    result.state = Contents::State::Unreadable;
    result.why = systemError("cannot examine", path);
    ::close(fd);
    return result;
  }
  result.why = judged(info);
  result.state = result.why.empty() ? Contents::State::Trusted : Contents::State::Untrusted;
  // An untrusted regular file is read too, so its content can be shown or compared; other kinds
  // leave the content empty.
  if (S_ISREG(info.st_mode)) {
    char buffer[8192];
    for (;;) {
      ssize_t count = ::read(fd, buffer, sizeof buffer);
      if (count < 0 && errno == EINTR) continue;
      if (count < 0) {
        result.state = Contents::State::Unreadable;
        result.why = systemError("cannot read", path);
        // A part of the file must not pass for the whole.
        result.content.clear();
        break;
      }
      if (count == 0) break;
      result.content.append(buffer, static_cast<size_t>(count));
    }
  }
  ::close(fd);
  return result;
}

bool replace(const std::string& path, const std::string& content, std::string* error) {
  const std::string directory = directoryOf(path);
  // "/x/a" gives "/x/.a.XXXXXX". Without a slash rfind returns npos, and npos + 1 wraps to 0, so
  // the whole path is the name. Staying in one directory keeps the rename within one file system.
  std::string temp = directory + "/." + path.substr(path.rfind('/') + 1) + ".XXXXXX";
  // mkstemp makes the file 0600 whatever the umask.
  int fd = ::mkstemp(&temp[0]);
  if (fd < 0) {
    *error = systemError("cannot create a file in", directory);
    return false;
  }
  // The data is synced before the rename; otherwise a crash could leave the new name on a file
  // whose bytes never reached the disk.
  bool ok = ::fchmod(fd, 0600) == 0 && platform::writeAll(fd, content) && ::fsync(fd) == 0;
  // close can be the first call to report a failed write.
  if (::close(fd) != 0) ok = false;
  if (!ok) {
    *error = systemError("cannot write", temp);
    ::unlink(temp.c_str());
    return false;
  }
  // rename() replaces a link itself, not the file it points to.
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    *error = systemError("cannot replace", path);
    ::unlink(temp.c_str());
    return false;
  }
  int directoryFd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directoryFd >= 0) {
    ::fsync(directoryFd);  // makes the rename durable; nothing to do if it fails
    ::close(directoryFd);
  }
  return true;
}

Lock::Lock(const std::string& path) {
  const std::string lockPath = path + ".lock";
  int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    mError = systemError("cannot open the lock", lockPath);
    return;
  }
  // Stored before locking, so that the destructor closes the descriptor even when flock fails and
  // mHeld stays false.
  mHandle = fd;
  while (::flock(fd, LOCK_EX) != 0) {
    // A signal ended the wait, not a refusal, so it waits again.
    if (errno == EINTR) continue;
    mError = systemError("cannot lock", lockPath);
    return;
  }
  mHeld = true;
}

Lock::~Lock() {
  // Closing the descriptor releases the lock.
  if (mHandle >= 0) ::close(static_cast<int>(mHandle));
}

}  // namespace private_file
