// The file a download writes before it is put in place, and the lock that
// tells whether a writer is still at it. The lock lives in its own handle, so
// that the download may close and open the file again between attempts
// without letting go of it; a process that ends lets go of it whatever way
// it ends, so a file whose lock can be taken has nobody writing to it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace part_file {

class Lock;

enum class Claim {
  kAbsent,  // nothing at the path
  kTaken,   // a regular file, now locked by `lock`
  kBusy,    // another writer holds its lock
  kOther,   // not a regular file (a link, a folder), or it cannot be opened
};

// Locks the regular file at `path` (a link is not followed) if nobody else
// has it locked.
Claim claim(const std::string& path, Lock& lock);

// Whether a broken download is kept beside its target for a later one.
// Not on Windows yet: the part's record is written through the system's
// 8-bit calls, which cannot name every file a wide call can.
bool keepsForLater();

// Creates a new file at `path` (nothing may be there) for writing in binary,
// unbuffered, and locks it. When `permissionsOf` is a regular file the new
// one gets its permission bits. Null with errno on failure (EEXIST: an entry
// is there).
std::FILE* create(const std::string& path, const std::string& permissionsOf, Lock& lock);

// An exclusive, non-blocking lock on one file across processes (flock on
// POSIX; LockFileEx on Windows, on a byte far past any data, so the lock
// never stands in the way of the file's own writes).
class Lock {
 public:
  Lock() = default;
  ~Lock() { release(); }
  Lock(Lock&& other) noexcept : mHandle(other.mHandle) { other.mHandle = -1; }
  Lock& operator=(Lock&& other) noexcept;
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

  bool held() const { return mHandle != -1; }
  // Lets go; the file may then be renamed or removed (Windows).
  void release();

 private:
  friend Claim claim(const std::string& path, Lock& lock);

// Whether a broken download is kept beside its target for a later one.
// Not on Windows yet: the part's record is written through the system's
// 8-bit calls, which cannot name every file a wide call can.
bool keepsForLater();
  friend std::FILE* create(const std::string& path, const std::string& permissionsOf, Lock& lock);
  intptr_t mHandle = -1;
};

}  // namespace part_file
