// Windows: the new content goes to a temporary file beside the target, which
// then takes the target's place with ReplaceFile (keeping the old file's
// security and attributes) or, for a new file, MoveFileEx. A new file gets
// the access its directory hands down: the profile directory is the user's
// own, the host's directory is readable by every user.
#include "connections/connections_file_replace.h"

#include "platform/line_ends.h"
#include "platform/windows_error.h"

#include <windows.h>

#include <string>

namespace connections_file {
namespace {

void (*gBeforeRename)(const std::string&) = nullptr;

bool isSeparator(char c) { return c == '\\' || c == '/'; }

std::string directoryOf(const std::string& path) {
  size_t slash = path.find_last_of("\\/");
  if (slash == std::string::npos) return ".";
  if (slash == 0 || (slash == 2 && path[1] == ':')) return path.substr(0, slash + 1);
  return path.substr(0, slash);
}

std::string systemError(const std::string& what, const std::string& path, DWORD code = GetLastError()) {
  return what + " " + path + ": " + platform::windowsErrorText(code);
}


class FileHandle {
 public:
  explicit FileHandle(HANDLE handle) : mHandle(handle) {}
  ~FileHandle() { close(); }
  bool valid() const { return mHandle != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return mHandle; }
  bool close() {
    if (!valid()) return true;
    bool ok = CloseHandle(mHandle) != 0;
    mHandle = INVALID_HANDLE_VALUE;
    return ok;
  }

 private:
  HANDLE mHandle;
};

bool writeAll(HANDLE file, const std::string& content) {
  const char* data = content.data();
  size_t size = content.size();
  while (size > 0) {
    DWORD chunk = size > 1u << 30 ? 1u << 30 : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!WriteFile(file, data, chunk, &written, nullptr) || written == 0) return false;
    data += written;
    size -= written;
  }
  return true;
}

// Not crash-safe: the last resort where no temporary file can be created
// beside a file we may write.
bool rewriteInPlace(const std::string& target, const std::string& content, std::string* error) {
  FileHandle file(CreateFileA(target.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  bool ok = file.valid() && writeAll(file.get(), content) && SetEndOfFile(file.get()) && FlushFileBuffers(file.get());
  if (!ok) *error = systemError("cannot write", target);
  if (!file.close() && ok) {
    *error = systemError("cannot write", target);
    ok = false;
  }
  return ok;
}

}  // namespace

bool createDirectories(const std::string& directory, std::string* error) {
  DWORD attributes = GetFileAttributesA(directory.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return true;
    *error = systemError("cannot create directory", directory, ERROR_DIRECTORY);
    return false;
  }
  std::string parent = directoryOf(directory);
  if (parent != directory && parent != "." && !isSeparator(parent.back()) &&
      !createDirectories(parent, error)) {
    return false;
  }
  if (!CreateDirectoryA(directory.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
    *error = systemError("cannot create directory", directory);
    return false;
  }
  return true;
}

bool createSharedDirectories(const std::string& directory, std::string* error) {
  return createDirectories(directory, error);
}

bool mayWrite(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) return false;
    // Opening for writing without truncating is the only reliable test of
    // the access rules; nothing is written.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    return true;
  }
  std::string directory = directoryOf(path);
  while (GetFileAttributesA(directory.c_str()) == INVALID_FILE_ATTRIBUTES) {
    std::string parent = directoryOf(directory);
    if (parent == directory || parent.empty()) return false;
    directory = parent;
  }
  const std::string probe = directory + "\\.kestrel-write-probe";
  HANDLE file = CreateFileA(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

bool replaceFile(const std::string& path, const std::string& rawContent, NewFileAccess, std::string* error) {
  const std::string content = platform::withWindowsLineEnds(rawContent);
  DWORD attributes = GetFileAttributesA(path.c_str());
  const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
  if (!exists && GetLastError() != ERROR_FILE_NOT_FOUND) {
    *error = systemError("cannot examine", path);
    return false;
  }
  if (exists && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    *error = path + " is not a regular file";
    return false;
  }
  // A read-only file stays as it is, although its directory would let a
  // new file take its place.
  if (exists && (attributes & FILE_ATTRIBUTE_READONLY)) {
    *error = systemError("cannot write", path, ERROR_ACCESS_DENIED);
    return false;
  }

  const std::string directory = directoryOf(path);
  char temp[MAX_PATH];
  if (GetTempFileNameA(directory.c_str(), "kst", 0, temp) == 0) {
    if (exists) return rewriteInPlace(path, content, error);
    *error = systemError("cannot create a file in", directory);
    return false;
  }
  {
    FileHandle file(CreateFileA(temp, GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    bool ok = file.valid() && writeAll(file.get(), content) && FlushFileBuffers(file.get());
    if (!file.close()) ok = false;
    if (!ok) {
      *error = systemError("cannot write", temp);
      DeleteFileA(temp);
      return false;
    }
  }

  if (gBeforeRename) gBeforeRename(temp);
  bool replaced = exists ? ReplaceFileA(path.c_str(), temp, nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)
                         : MoveFileExA(temp, path.c_str(), MOVEFILE_WRITE_THROUGH);
  if (!replaced && exists) {
    // ReplaceFile needs rights on the old file that MoveFileEx does not.
    replaced = MoveFileExA(temp, path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  }
  if (!replaced) {
    *error = systemError("cannot replace", path);
    DeleteFileA(temp);
    return false;
  }
  return true;
}

namespace testing {
void setBeforeRenameHook(void (*hook)(const std::string&)) { gBeforeRename = hook; }
}  // namespace testing

}  // namespace connections_file
