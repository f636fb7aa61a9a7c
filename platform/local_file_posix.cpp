/*
 * Wraps the POSIX file calls behind functions that take a path or a stream and tell failure by
 * their return value. A file is replaced in steps: createBeside opens a fresh file next to the
 * target and reports its name, the caller writes and closes the stream, then replace renames it
 * over the target or remove drops it. openForAppend reports the size it found, so that a caller
 * can go on from there or cut the file back with truncate. Times cross this interface as
 * 100-nanosecond units counted from 1601, whatever the system itself stores.
 */
#include "platform/local_file.h"
#include "platform/local_file_names.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace local_file {

// lstat makes a dangling link count as an entry. An error that leaves the answer open, such as
// EACCES on a folder, also gives true, so that a caller does not take the name for free.
bool entryExists(const std::string& path) {
  struct stat info;
  if (::lstat(path.c_str(), &info) == 0) return true;
  return errno != ENOENT && errno != ENOTDIR;
}

bool regularFileSize(const std::string& path, uint64_t& size) {
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  size = static_cast<uint64_t>(info.st_size);
  return true;
}

std::FILE* createBeside(const std::string& target, std::string& newPath) {
  newPath.clear();
  struct stat old;
  const bool replacesFile = ::lstat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string candidate = newNameBeside(target);
    // O_EXCL makes the check and the creation one step. A name already in use gives EEXIST and the
    // loop draws another, up to 100 times; another error would come back each time, so it ends the
    // search.
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return nullptr;
    }
    // Only the permission bits the owner could set; a failure keeps the
    // defaults, which is no reason to fail the download.
    if (replacesFile) (void)::fchmod(fd, old.st_mode & 07777);
    std::FILE* file = ::fdopen(fd, "wb");
    if (file == nullptr) {
      // close and unlink may overwrite errno, so the reason fdopen failed is kept across them.
      const int error = errno;
      ::close(fd);
      ::unlink(candidate.c_str());
      errno = error;
      return nullptr;
    }
    // Unbuffered: the download channel hands over blocks of up to 256 KiB,
    // which a stdio buffer would only copy once more.
    std::setvbuf(file, nullptr, _IONBF, 0);
    newPath = candidate;
    return file;
  }
  errno = EEXIST;
  return nullptr;
}

bool replace(const std::string& from, const std::string& to) { return ::rename(from.c_str(), to.c_str()) == 0; }

std::FILE* openForRead(const std::string& path) { return std::fopen(path.c_str(), "rb"); }

std::FILE* openForAppend(const std::string& path, uint64_t& size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return nullptr;
  struct stat info;
  const bool examined = ::fstat(fd, &info) == 0;
  if (!examined || !S_ISREG(info.st_mode)) {
    // When fstat worked but the entry is no regular file, errno holds nothing useful, so EINVAL is
    // supplied.
    const int error = examined ? EINVAL : errno;
    ::close(fd);
    errno = error;
    return nullptr;
  }
  size = static_cast<uint64_t>(info.st_size);
  std::FILE* file = ::fdopen(fd, "ab");
  if (file == nullptr) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return nullptr;
  }
  std::setvbuf(file, nullptr, _IONBF, 0);
  return file;
}

// The flush comes first, so that bytes still held by the stream cannot land after the cut.
bool truncate(std::FILE* file, uint64_t size) {
  return std::fflush(file) == 0 && ::ftruncate(::fileno(file), static_cast<off_t>(size)) == 0;
}

bool remove(const std::string& path) { return ::unlink(path.c_str()) == 0; }

namespace {
// Seconds from 1601-01-01 to 1970-01-01.
constexpr int64_t kEpochOffsetSeconds = 11644473600LL;
constexpr int64_t kUnitsPerSecond = 10000000LL;
}  // namespace

bool modificationTime(const std::string& path, uint64_t& fileTime) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return false;
  const int64_t seconds = static_cast<int64_t>(info.st_mtim.tv_sec) + kEpochOffsetSeconds;
  if (seconds < 0) return false;
  // 1970-01-01 plus 1.5 s gives 11644473601 * 10000000 + 5000000 = 116444736015000000.
  fileTime = static_cast<uint64_t>(seconds * kUnitsPerSecond + info.st_mtim.tv_nsec / 100);
  return true;
}

bool setModificationTime(const std::string& path, uint64_t fileTime) {
  const int64_t units = static_cast<int64_t>(fileTime);
  if (units < 0) {
    errno = EINVAL;
    return false;
  }
  struct timespec times[2];
  times[0].tv_sec = 0;
  // Leaves the access time as it is.
  times[0].tv_nsec = UTIME_OMIT;
  // The reverse of modificationTime: 116444736015000000 gives 11644473601 - 11644473600 = 1 s, and
  // the remainder 5000000 * 100 = 500000000 ns.
  times[1].tv_sec = static_cast<time_t>(units / kUnitsPerSecond - kEpochOffsetSeconds);
  times[1].tv_nsec = static_cast<long>((units % kUnitsPerSecond) * 100);
  return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

}  // namespace local_file
