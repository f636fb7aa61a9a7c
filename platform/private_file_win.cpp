// Windows: what POSIX says with an owner and a mode, an access list says
// here. A file is the user's own when no reparse point stands in its place,
// its owner is the user, the administrators or the system, and no entry of
// its access list lets anyone else write it or change its rights. A new file
// gets an access list of its own (not inherited) for exactly those three.
#include "platform/private_file.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <string>
#include <vector>

#include "platform/line_ends.h"
#include "platform/windows_error.h"

namespace private_file {
namespace {

// The default argument is evaluated at each call, so the call must come before cleanup that may
// change the last error. Pass the code where it was saved earlier or where a function returns it
// directly, as GetSecurityInfo does.
std::string systemError(const std::string& what, const std::string& path, DWORD code = GetLastError()) {
  return what + " " + path + ": " + platform::windowsErrorText(code);
}

// "a" gives ".", "C:\d\a" gives "C:\d" and "C:\a" gives "C:\". A root keeps its separator, because
// "C:" alone means the current directory of that drive.
std::string directoryOf(const std::string& path) {
  size_t slash = path.find_last_of("\\/");
  if (slash == std::string::npos) return ".";
  if (slash == 0 || (slash == 2 && path[1] == ':')) return path.substr(0, slash + 1);
  return path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
  size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The user this process runs as; empty when the token cannot tell.
std::vector<BYTE> currentUser() {
  std::vector<BYTE> user;
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return user;
  DWORD size = 0;
  // Called with no buffer, this fails but reports the size needed; the second call then fills a
  // buffer of that size.
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<BYTE> buffer(size);
  if (size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
    PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
    // The SID in the token data points into `buffer`, which goes away on return, so its bytes are
    // copied out.
    user.resize(GetLengthSid(sid));
    CopySid(static_cast<DWORD>(user.size()), user.data(), sid);
  }
  CloseHandle(token);
  return user;
}

bool isWellKnown(PSID sid, WELL_KNOWN_SID_TYPE type) {
  BYTE buffer[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof buffer;
  return CreateWellKnownSid(type, nullptr, buffer, &size) && EqualSid(sid, buffer);
}

// The user, the administrators and the system may change the file.
bool mayChange(PSID sid, const std::vector<BYTE>& user) {
  // With an empty `user` the first test is skipped, and just the system and the administrators
  // pass. The cast is there because EqualSid takes a pointer to non-const.
  return (!user.empty() && EqualSid(sid, const_cast<BYTE*>(user.data()))) || isWellKnown(sid, WinLocalSystemSid) ||
         isWellKnown(sid, WinBuiltinAdministratorsSid);
}

// Gives "domain\name", or the name alone when the domain is empty. An account that cannot be
// looked up, such as a deleted one, is shown by its SID text, so that the message still tells
// which it was.
std::string accountName(PSID sid) {
  char name[256], domain[256];
  DWORD nameSize = sizeof name, domainSize = sizeof domain;
  SID_NAME_USE use;
  if (LookupAccountSidA(nullptr, sid, name, &nameSize, domain, &domainSize, &use))
    return domainSize > 0 && domain[0] ? std::string(domain) + "\\" + name : std::string(name);
  char* text = nullptr;
  if (!ConvertSidToStringSidA(sid, &text)) return "another account";
  std::string result = text;
  LocalFree(text);
  return result;
}

// Why the file behind `file` may not be believed, "" when it may.
std::string judged(HANDLE file, const std::string& path) {
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // `owner` and `dacl` point into `descriptor`, so it may be freed only after the last use of
  // them, at the end. The error comes back as the return value, not through GetLastError.
  DWORD status = GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                 &owner, nullptr, &dacl, nullptr, &descriptor);
  if (status != ERROR_SUCCESS) return systemError("cannot read the access list of", path, status);
  const std::vector<BYTE> user = currentUser();
  std::string why;
  // The owner is judged before the entries because an owner can normally rewrite the access list,
  // whatever the list grants.
  if (!owner || !mayChange(owner, user)) {
    why = "belongs to " + (owner ? accountName(owner) : std::string("nobody"));
  } else if (!dacl) {
    // A missing list grants everyone full access. An empty list is different: it grants nobody
    // anything, has no entries to loop over and is accepted.
    why = "can be changed by every user (no access list)";
  } else {
    // WRITE_DAC and WRITE_OWNER count as writing, since whoever holds one of them can go on to
    // grant themselves the rest.
    const DWORD kWrite = FILE_WRITE_DATA | FILE_APPEND_DATA | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;
    for (DWORD i = 0; i < dacl->AceCount && why.empty(); ++i) {
      void* entry = nullptr;
      if (!GetAce(dacl, i, &entry)) continue;
      const ACE_HEADER* header = static_cast<const ACE_HEADER*>(entry);
      // Entries only handed down to new files do not apply to this one.
      if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE)) continue;
      ACCESS_ALLOWED_ACE* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
      // SidStart is the first part of a SID stored inside the entry itself, so its address is the
      // SID's address.
      PSID sid = reinterpret_cast<PSID>(&allowed->SidStart);
      // An entry that gives another account read access alone has no bit in common with kWrite and
      // is passed over; FILE_APPEND_DATA by itself is enough to set `why`, which ends the loop.
      if ((allowed->Mask & kWrite) && !mayChange(sid, user)) why = "can be changed by " + accountName(sid);
    }
  }
  LocalFree(descriptor);
  return why;
}


}  // namespace

Contents read(const std::string& path) {
  Contents result;
  // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself, not what it points to. The attributes, the
  // access list and the content all come from this one handle, so a rename at `path` cannot put
  // another file between check and read.
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    // The state starts as Absent, so the untouched result already says that nothing is there.
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return result;
    result.state = Contents::State::Unreadable;
    result.why = systemError("cannot read", path, code);
    return result;
  }
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetFileInformationByHandle(file, &information)) {
    result.state = Contents::State::Unreadable;
    result.why = systemError("cannot examine", path);
    CloseHandle(file);
    return result;
  }
  // Returns before any reading, so a link's content stays empty.
  if (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    result.state = Contents::State::Untrusted;
    result.why = "is a symbolic link";
    CloseHandle(file);
    return result;
  }
  if (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    result.state = Contents::State::Untrusted;
    result.why = "is not a regular file";
    CloseHandle(file);
    return result;
  }
  result.why = judged(file, path);
  // An access list that cannot be read also fills `why`, so such a file counts as untrusted; its
  // content is still read.
  result.state = result.why.empty() ? Contents::State::Trusted : Contents::State::Untrusted;
  char buffer[8192];
  for (;;) {
    DWORD count = 0;
    if (!ReadFile(file, buffer, sizeof buffer, &count, nullptr)) {
      result.state = Contents::State::Unreadable;
      result.why = systemError("cannot read", path);
      // Drops what was read before the error, so that a part is not taken for the whole file.
      result.content.clear();
      break;
    }
    // A successful read of no bytes marks the end of the file.
    if (count == 0) break;
    result.content.append(buffer, count);
  }
  CloseHandle(file);
  return result;
}

bool replace(const std::string& path, const std::string& content, std::string* error) {
  const std::vector<BYTE> user = currentUser();
  char* userText = nullptr;
  // Without the user's SID the access list below could not name its user, so nothing is created.
  if (user.empty() || !ConvertSidToStringSidA(const_cast<BYTE*>(user.data()), &userText)) {
    *error = systemError("cannot name the user for", path);
    return false;
  }
  // Full access for the user, the system and the administrators; nothing
  // inherited from the directory.
  const std::string sddl = std::string("D:P(A;;FA;;;") + userText + ")(A;;FA;;;SY)(A;;FA;;;BA)";
  LocalFree(userText);
  SECURITY_ATTRIBUTES attributes = {};
  attributes.nLength = sizeof attributes;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1,
                                                            &attributes.lpSecurityDescriptor, nullptr)) {
    *error = systemError("cannot make an access list for", path);
    return false;
  }
  // For "C:\d\a", process 12 and tick count 3456 the name is "C:\d\.a.12.3456". The same directory
  // means the same volume, which the move below needs, as it does not allow copying.
  const std::string temp = directoryOf(path) + "\\." + nameOf(path) + "." + std::to_string(GetCurrentProcessId()) +
                           "." + std::to_string(GetTickCount64());
  // The access list is given at creation, so the file never exists with rights inherited from the
  // directory. Share mode 0 keeps others from opening it while it is written, and CREATE_NEW fails
  // if the name is in use.
  HANDLE file = CreateFileA(temp.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  LocalFree(attributes.lpSecurityDescriptor);
  if (file == INVALID_HANDLE_VALUE) {
    *error = systemError("cannot create", temp);
    return false;
  }
  const std::string text = platform::withWindowsLineEnds(content);
  // Compared with the length of the converted text, which need not be that of `content`; a short
  // write counts as a failure.
  DWORD written = 0;
  bool ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
            written == text.size() && FlushFileBuffers(file);
  // The handle shares nothing, so it must be closed before the file can be renamed or deleted. The
  // flush above came first, so that the new name does not go to data still waiting to be written.
  if (!CloseHandle(file)) ok = false;
  if (!ok) {
    *error = systemError("cannot write", temp);
    DeleteFileA(temp.c_str());
    return false;
  }
  // Renaming replaces a link at `path` itself, not the file it points to.
  if (!MoveFileExA(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    *error = systemError("cannot replace", path);
    // Deleted after the message is built, because this call may change the last error that the
    // message reports.
    DeleteFileA(temp.c_str());
    return false;
  }
  return true;
}

Lock::Lock(const std::string& path) {
  const std::string lockPath = path + ".lock";
  // Full sharing lets a second process open the file as well and wait at the lock, where it would
  // otherwise fail at the open. OPEN_ALWAYS makes the file when it is missing.
  HANDLE file = CreateFileA(lockPath.c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    mError = systemError("cannot open the lock", lockPath);
    return;
  }
  // Stored before locking, so that the destructor closes the handle even if the lock fails.
  mHandle = reinterpret_cast<intptr_t>(file);
  OVERLAPPED at = {};
  // Without LOCKFILE_FAIL_IMMEDIATELY the call waits for the current holder. The range is one byte
  // at offset 0, which may be locked even when the file is empty.
  if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at)) {
    mError = systemError("cannot lock", lockPath);
    return;
  }
  mHeld = true;
}

Lock::~Lock() {
  if (mHandle == -1) return;
  HANDLE file = reinterpret_cast<HANDLE>(mHandle);
  if (mHeld) {
    OVERLAPPED at = {};
    // Must name the same range that was locked. Closing would release it too, but the system does
    // not promise how soon, and another process may be waiting.
    UnlockFileEx(file, 0, 1, 0, &at);
  }
  CloseHandle(file);
}

}  // namespace private_file
