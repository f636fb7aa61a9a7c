/*
 * Carries out file operations on Windows through Win32 and the C runtime. Each path first goes
 * through windows_path::toSystem, and one it refuses ends the call before the disk is touched.
 * createBeside makes a new file next to a target, and replace moves it into place or remove
 * deletes it; these three pass true for the name beside the target, which may be longer than the
 * target's own limit allows. Where Win32 reports an error, replace and remove turn it into an
 * errno value, so that callers can read it as they would after a C runtime call.
 */
#include "platform/local_file.h"
#include "platform/local_file_names.h"
#include "platform/windows_path.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include <cerrno>

namespace local_file {
namespace {

// Folds Win32 error codes into the few errno values told apart here; a code not listed becomes
// EIO.
int errnoOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return ENOENT;
    case ERROR_ACCESS_DENIED: return EACCES;
    case ERROR_DISK_FULL: return ENOSPC;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    default: return EIO;
  }
}

// A reparse point (a symbolic link or a junction) is never written through.
bool isLink(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }

// The attributes of the entry itself; INVALID_FILE_ATTRIBUTES with errno set
// when there is none or it cannot be read.
DWORD attributesOf(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) errno = errnoOf(GetLastError());
  return attributes;
}

}  // namespace

bool entryExists(const std::string& path) {
  // A path the system cannot take names no entry: the new file beside it
  // fails too, so nothing is written.
  std::wstring system;
  if (!windows_path::toSystem(path, system)) return false;
  // The attributes of the entry itself; a link is not followed.
  if (GetFileAttributesW(system.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  // These four codes say that no such entry can be there. Another one, such as
  // ERROR_ACCESS_DENIED, leaves it open and counts as an entry, so that the name is not taken for
  // free.
  const DWORD error = GetLastError();
  return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND && error != ERROR_FILENAME_EXCED_RANGE &&
         error != ERROR_INVALID_NAME;
}

bool regularFileSize(const std::string& path, uint64_t& size) {
  std::wstring system;
  if (!windows_path::toSystem(path, system)) return false;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(system.c_str(), GetFileExInfoStandard, &data)) return false;
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || isLink(data.dwFileAttributes)) return false;
  // The size comes in two 32-bit halves: high 1 and low 5 give 4294967296 + 5 = 4294967301. The
  // cast must come before the shift, which would otherwise run off a 32-bit value.
  size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  return true;
}

std::FILE* createBeside(const std::string& target, std::string& newPath) {
  newPath.clear();
  // The target is held to the host's limit; the longer name beside it only
  // to the system's.
  std::wstring checked;
  if (!windows_path::toSystem(target, checked)) return nullptr;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string candidate = newNameBeside(target);
    std::wstring system;
    if (!windows_path::toSystem(candidate, system, true)) return nullptr;
    int fd = -1;
    // _O_EXCL fails if the name is in use, so an existing file is never opened here. _O_BINARY
    // keeps the runtime from turning each line feed into CR LF.
    const errno_t opened = _wsopen_s(&fd, system.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY,
                                    _SH_DENYNO, _S_IREAD | _S_IWRITE);
    if (opened != 0) {
      if (opened == EEXIST) continue;
      errno = opened;
      return nullptr;
    }
    std::FILE* file = _fdopen(fd, "wb");
    if (file == nullptr) {
      const int error = errno;
      // The runtime opened the file without delete sharing, so it must be closed before
      // DeleteFileW can remove it. The saved errno survives both calls.
      _close(fd);
      DeleteFileW(system.c_str());
      errno = error;
      return nullptr;
    }
    std::setvbuf(file, nullptr, _IONBF, 0);
    newPath = candidate;
    return file;
  }
  errno = EEXIST;
  return nullptr;
}

bool replace(const std::string& from, const std::string& to) {
  std::wstring source, target;
  if (!windows_path::toSystem(from, source, true) || !windows_path::toSystem(to, target)) return false;
  // MOVEFILE_WRITE_THROUGH holds the call until the move has reached the disk.
  // MOVEFILE_COPY_ALLOWED is not given, so a move to another volume fails instead of becoming a
  // copy.
  if (MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
  errno = errnoOf(GetLastError());
  return false;
}

std::FILE* openForAppend(const std::string& path, uint64_t& size) {
  std::wstring system;
  if (!windows_path::toSystem(path, system)) return nullptr;
  const DWORD attributes = attributesOf(system);
  if (attributes == INVALID_FILE_ATTRIBUTES) return nullptr;
  // _wfopen would follow a link, so the entry's own attributes are looked at before the open.
  if (isLink(attributes) || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    errno = EINVAL;
    return nullptr;
  }
  std::FILE* file = _wfopen(system.c_str(), L"ab");
  if (file == nullptr) return nullptr;
  // A stream opened for append need not stand at the end before its first write, so it is moved
  // there to make _ftelli64 give the file's size.
  if (_fseeki64(file, 0, SEEK_END) != 0) {
    std::fclose(file);
    return nullptr;
  }
  const int64_t end = _ftelli64(file);
  if (end < 0) {
    std::fclose(file);
    return nullptr;
  }
  size = static_cast<uint64_t>(end);
  std::setvbuf(file, nullptr, _IONBF, 0);
  return file;
}

std::FILE* openForRead(const std::string& path) {
  std::wstring system;
  if (!windows_path::toSystem(path, system)) return nullptr;
  return _wfopen(system.c_str(), L"rb");
}

bool truncate(std::FILE* file, uint64_t size) {
  // _chsize_s returns 0 on success and an error code otherwise. As with ftruncate, a size beyond
  // the end lengthens the file with zeros.
  return std::fflush(file) == 0 && _chsize_s(_fileno(file), static_cast<int64_t>(size)) == 0;
}

bool remove(const std::string& path) {
  std::wstring system;
  if (!windows_path::toSystem(path, system, true)) return false;
  if (DeleteFileW(system.c_str())) return true;
  errno = errnoOf(GetLastError());
  return false;
}

bool modificationTime(const std::string& path, uint64_t& fileTime) {
  std::wstring system;
  if (!windows_path::toSystem(path, system)) return false;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(system.c_str(), GetFileExInfoStandard, &data)) {
    errno = ENOENT;
    return false;
  }
  // A FILETIME already counts 100-nanosecond units from 1601, so the two halves are joined without
  // conversion.
  fileTime = (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
  return true;
}

bool setModificationTime(const std::string& path, uint64_t fileTime) {
  std::wstring system;
  if (!windows_path::toSystem(path, system)) return false;
  // FILE_WRITE_ATTRIBUTES is all that SetFileTime needs. Full sharing lets the open succeed beside
  // other handles whose own sharing permits it.
  HANDLE file = CreateFileW(system.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    errno = EACCES;
    return false;
  }
  FILETIME written;
  written.dwLowDateTime = static_cast<DWORD>(fileTime);
  written.dwHighDateTime = static_cast<DWORD>(fileTime >> 32);
  // The null pointers leave the creation and access times unchanged.
  const bool set = SetFileTime(file, nullptr, nullptr, &written) != 0;
  CloseHandle(file);
  if (!set) errno = EACCES;
  return set;
}

}  // namespace local_file
