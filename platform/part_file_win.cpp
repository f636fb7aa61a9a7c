#include "platform/part_file.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/windows_path.h"

namespace part_file {
namespace {

// A byte far past any file's end: a lock there keeps other lockers out and
// no write in.
constexpr DWORD kLockOffsetHigh = 0x7FFFFFFF;
constexpr DWORD kLockOffsetLow = 0xFFFFFFFE;

bool isLink(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }

HANDLE openForLock(const std::wstring& path) {
  return CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

bool lockNow(HANDLE handle) {
  OVERLAPPED where = {};
  where.Offset = kLockOffsetLow;
  where.OffsetHigh = kLockOffsetHigh;
  return LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &where) != 0;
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
  // Closing the handle lets go of its lock.
  CloseHandle(reinterpret_cast<HANDLE>(mHandle));
  mHandle = -1;
}

bool keepsForLater() { return false; }

Claim claim(const std::string& hostPath, Lock& lock) {
  lock.release();
  // Held to the host's limit, as the target is: a part too long for it is
  // never made, and the download goes to a name beside the target instead.
  std::wstring path;
  if (!windows_path::toSystem(hostPath, path)) return Claim::kOther;
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? Claim::kAbsent : Claim::kOther;
  }
  if (isLink(attributes) || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return Claim::kOther;
  HANDLE handle = openForLock(path);
  if (handle == INVALID_HANDLE_VALUE) return Claim::kOther;
  if (!lockNow(handle)) {
    const bool busy = GetLastError() == ERROR_LOCK_VIOLATION;
    CloseHandle(handle);
    return busy ? Claim::kBusy : Claim::kOther;
  }
  lock.mHandle = reinterpret_cast<intptr_t>(handle);
  return Claim::kTaken;
}

std::FILE* create(const std::string& hostPath, const std::string& permissionsOf, Lock& lock) {
  (void)permissionsOf;  // a Windows file takes its folder's access list
  lock.release();
  std::wstring path;
  if (!windows_path::toSystem(hostPath, path)) return nullptr;
  int fd = -1;
  const errno_t opened =
      _wsopen_s(&fd, path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _SH_DENYNO, _S_IREAD | _S_IWRITE);
  if (opened != 0) {
    errno = opened;
    return nullptr;
  }
  HANDLE held = openForLock(path);
  std::FILE* file = held != INVALID_HANDLE_VALUE && lockNow(held) ? _fdopen(fd, "wb") : nullptr;
  if (file == nullptr) {
    if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
    _close(fd);
    DeleteFileW(path.c_str());
    errno = EIO;
    return nullptr;
  }
  std::setvbuf(file, nullptr, _IONBF, 0);
  lock.mHandle = reinterpret_cast<intptr_t>(held);
  return file;
}

}  // namespace part_file
