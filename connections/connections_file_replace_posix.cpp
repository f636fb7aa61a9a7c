#include "connections/connections_file_replace.h"

#include "platform/descriptor_io.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace connections_file {
namespace {

void (*gBeforeRename)(const std::string&) = nullptr;

std::string directoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string systemError(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

// The file a path finally names, following symbolic links (also to a target
// that does not exist yet); the path itself when it is no link.
bool resolveLinks(const std::string& path, std::string* target, std::string* error) {
  std::string current = path;
  for (int hops = 0; hops < 40; ++hops) {
    char buffer[PATH_MAX];
    ssize_t length = ::readlink(current.c_str(), buffer, sizeof(buffer) - 1);
    if (length < 0) {
      if (errno != EINVAL && errno != ENOENT) {
        *error = systemError("cannot read link", current);
        return false;
      }
      *target = current;  // not a link, or nothing there yet
      return true;
    }
    std::string next(buffer, static_cast<size_t>(length));
    current = next[0] == '/' ? next : directoryOf(current) + "/" + next;
  }
  *error = "too many symbolic links at " + path;
  return false;
}

void syncDirectory(const std::string& directory) {
  int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);  // makes the rename durable; nothing to do if it fails
  ::close(fd);
}

// Rewrites the file's own bytes: not crash-safe, the last resort where no
// temporary file can take its place. Owner and mode stay as they are.
bool rewriteInPlace(const std::string& target, const std::string& content, std::string* error) {
  int fd = ::open(target.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    *error = systemError("cannot write", target);
    return false;
  }
  bool ok = platform::writeAll(fd, content) && ::ftruncate(fd, static_cast<off_t>(content.size())) == 0 && ::fsync(fd) == 0;
  if (!ok) *error = systemError("cannot write", target);
  if (::close(fd) != 0 && ok) {
    *error = systemError("cannot write", target);
    ok = false;
  }
  return ok;
}

}  // namespace

namespace {

bool createWithMode(const std::string& directory, mode_t mode, std::string* error) {
  struct stat info;
  if (::stat(directory.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return true;
    errno = ENOTDIR;
    *error = systemError("cannot create directory", directory);
    return false;
  }
  std::string parent = directoryOf(directory);
  if (parent != directory && !createWithMode(parent, mode, error)) return false;
  if (::mkdir(directory.c_str(), mode) != 0 && errno != EEXIST) {
    *error = systemError("cannot create directory", directory);
    return false;
  }
  return true;
}

}  // namespace

bool createDirectories(const std::string& directory, std::string* error) {
  return createWithMode(directory, 0700, error);
}

bool createSharedDirectories(const std::string& directory, std::string* error) {
  return createWithMode(directory, 0755, error);
}

bool mayWrite(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) == 0) return S_ISREG(info.st_mode) && ::access(path.c_str(), W_OK) == 0;
  // The nearest directory that exists must let us create what is missing.
  std::string directory = directoryOf(path);
  while (::stat(directory.c_str(), &info) != 0) {
    if (errno != ENOENT) return false;
    std::string parent = directoryOf(directory);
    if (parent == directory) return false;
    directory = parent;
  }
  return S_ISDIR(info.st_mode) && ::access(directory.c_str(), W_OK | X_OK) == 0;
}

bool replaceFile(const std::string& path, const std::string& content, NewFileAccess access, std::string* error) {
  std::string target;
  if (!resolveLinks(path, &target, error)) return false;

  struct stat old;
  bool exists = ::lstat(target.c_str(), &old) == 0;
  if (!exists && errno != ENOENT) {
    *error = systemError("cannot examine", target);
    return false;
  }
  if (exists && !S_ISREG(old.st_mode)) {
    *error = target + " is not a regular file";
    return false;
  }
  // A file we may not write stays as it is, even though a rename over it
  // would be allowed by its directory.
  if (exists && ::access(target.c_str(), W_OK) != 0) {
    *error = systemError("cannot write", target);
    return false;
  }

  const std::string directory = directoryOf(target);
  std::string temp = directory + "/." + target.substr(target.rfind('/') + 1) + ".XXXXXX";
  int fd = ::mkstemp(&temp[0]);
  if (fd < 0) {
    if (exists && (errno == EACCES || errno == EPERM)) return rewriteInPlace(target, content, error);
    *error = systemError("cannot create a file in", directory);
    return false;
  }

  bool ok = true;
  if (exists) {
    // Keep the owner; where we cannot give the file away, the only way to
    // keep it is to write the old file itself.
    struct stat created;
    if (::fstat(fd, &created) == 0 && (created.st_uid != old.st_uid || created.st_gid != old.st_gid) &&
        ::fchown(fd, old.st_uid, old.st_gid) != 0) {
      ::close(fd);
      ::unlink(temp.c_str());
      return rewriteInPlace(target, content, error);
    }
    ok = ::fchmod(fd, old.st_mode & 07777) == 0;
  } else {
    ok = ::fchmod(fd, access == NewFileAccess::kOwnerOnly ? 0600 : 0644) == 0;
  }
  ok = ok && platform::writeAll(fd, content) && ::fsync(fd) == 0;
  if (::close(fd) != 0) ok = false;
  if (!ok) {
    *error = systemError("cannot write", temp);
    ::unlink(temp.c_str());
    return false;
  }

  if (gBeforeRename) gBeforeRename(temp);
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    *error = systemError("cannot replace", target);
    ::unlink(temp.c_str());
    return false;
  }
  syncDirectory(directory);
  return true;
}

namespace testing {
void setBeforeRenameHook(void (*hook)(const std::string&)) { gBeforeRename = hook; }
}  // namespace testing

}  // namespace connections_file
