// The wide-character (UTF-16) exports. Each is the shell of its 8-bit
// export: it converts the host's text at the door, calls the 8-bit export,
// and converts what comes back, so that both sets always do the same thing.
// The host prefers these whenever they are exported; it calls both FsInit
// and FsInitW, and the plugin is initialised once. Inside a wide call the
// plugin's 8-bit text is UTF-8 on every system (host_text::WideCall), so
// any name the host can pass gets through; the host's paths hold up to
// kMaxWidePath units here.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "log/CLog.h"
#include "log/CTCLog.h"
#include "base/CTCCallbacks.h"
#include "base/host_password_store.h"
#include "platform/host_abi.h"
#include "platform/host_text.h"
#include "platform/last_error.h"
#include "platform/utf16.h"
#include "plugin/exports_state.h"

#if defined(_WIN32)
#define KESTREL_EXPORT extern "C" __declspec(dllexport)
#else
#define KESTREL_EXPORT extern "C" __attribute__((visibility("default")))
#endif

// The 8-bit exports of this library (exports.cpp).
extern "C" {
int KESTREL_HOST_CALL FsInit(int, host::ProgressCallback, host::LogCallback, host::RequestCallback);
host::Handle KESTREL_HOST_CALL FsFindFirst(char*, host::FindData*);
int KESTREL_HOST_CALL FsFindNext(host::Handle, host::FindData*);
int KESTREL_HOST_CALL FsFindClose(host::Handle);
int KESTREL_HOST_CALL FsExecuteFile(void*, char*, char*);
int KESTREL_HOST_CALL FsDisconnect(char*);
int KESTREL_HOST_CALL FsMkDir(char*);
int KESTREL_HOST_CALL FsRemoveDir(char*);
int KESTREL_HOST_CALL FsDeleteFile(char*);
int KESTREL_HOST_CALL FsGetFile(char*, char*, int, host::RemoteInfo*);
int KESTREL_HOST_CALL FsPutFile(char*, char*, int);
int KESTREL_HOST_CALL FsRenMovFile(char*, char*, int, int, host::RemoteInfo*);
void KESTREL_HOST_CALL FsStatusInfo(char*, int, int);
int KESTREL_HOST_CALL FsSetTime(char*, host::FileTime*, host::FileTime*, host::FileTime*);
}

namespace {

// One text argument in its 8-bit form, in a buffer the 8-bit export may
// write into (FsExecuteFile writes a new path back).
class NarrowText {
 public:
  explicit NarrowText(const host::WideChar* wide) {
    if (!wide) return;
    mPresent = true;
    const char16_t* units = host::asUtf16(wide);
    mTooLong = std::char_traits<char16_t>::length(units) >= static_cast<size_t>(host::kMaxWidePath);
    std::string text;
    mValid = !mTooLong && host_text::fromUtf16(units, text);
    mBuffer.assign(text.begin(), text.end());
    mBuffer.resize(std::max(mBuffer.size() + 1, static_cast<size_t>(host::kMaxPath)), '\0');
  }
  bool valid() const { return mValid; }
  bool tooLong() const { return mTooLong; }
  char* get() { return mPresent ? mBuffer.data() : nullptr; }

 private:
  bool mPresent = false;
  bool mTooLong = false;
  bool mValid = true;
  std::vector<char> mBuffer;
};

// A name the plugin cannot write exactly is refused before anything is
// sent: a lossy conversion would name another file.
bool usable(const NarrowText& text) {
  if (text.valid()) return true;
  try {
    if (text.tooLong()) {
      getLog() << "The host passed a path of more than " << (host::kMaxWidePath - 1)
               << " characters; nothing was done with it" << endLog;
      return false;
    }
    getLog() << "The host passed a name that cannot be written exactly (an unpaired UTF-16 surrogate, or a character "
                "the system's code page does not hold); nothing was done with it"
             << endLog;
  } catch (...) {
  }
  return false;
}

// The 8-bit record as the host's wide record. The whole record is cleared
// first: the host reads the short name as well.
void widen(const host::FindData& narrow, host::FindDataW& wide) {
  std::memset(&wide, 0, sizeof(wide));
  wide.dwFileAttributes = narrow.dwFileAttributes;
  wide.ftCreationTime = narrow.ftCreationTime;
  wide.ftLastAccessTime = narrow.ftLastAccessTime;
  wide.ftLastWriteTime = narrow.ftLastWriteTime;
  wide.nFileSizeHigh = narrow.nFileSizeHigh;
  wide.nFileSizeLow = narrow.nFileSizeLow;
  wide.dwReserved0 = narrow.dwReserved0;
  wide.dwReserved1 = narrow.dwReserved1;
  const std::u16string name = host_text::toUtf16(std::string(narrow.cFileName, strnlen(narrow.cFileName, sizeof(narrow.cFileName))));
  utf16::copyTerminated(name, host::asUtf16(wide.cFileName), sizeof(wide.cFileName) / sizeof(wide.cFileName[0]));
}

// The 8-bit record cuts a name at kMaxPath - 1 bytes, and a UTF-8 name of a
// wide call may be longer than that (up to three bytes a unit): a name that
// fills the record may have been cut, and a cut name would name another
// file, so the entry is left out of the listing with a line.
bool mayBeCut(const host::FindData& narrow) {
  if (strnlen(narrow.cFileName, sizeof(narrow.cFileName)) < sizeof(narrow.cFileName) - 1) return false;
  try {
    getLog() << "An entry whose name is too long for the host's record was left out of the listing" << endLog;
  } catch (...) {
  }
  return true;
}

// A find call keeps the thread's last error for the host: read it right
// after the 8-bit call, set it again as the last thing before returning.
template <class Find>
auto keepingLastError(Find find) {
  auto result = find();
  const uint32_t lastError = host::lastError();
  return std::make_pair(result, lastError);
}

}  // namespace

KESTREL_EXPORT int KESTREL_HOST_CALL FsInitW(int pluginNr, host::ProgressCallbackW progress, host::LogCallbackW log,
                                             host::RequestCallbackW request) {
  host_text::WideCall wideCall;
  try {
    CTCCallbacks::setWide(pluginNr, progress, request);
    CTCLog::setHostCallbackW(log, pluginNr);
    // The host has called FsInit already when it exports both; a host that
    // calls only this one still gets a dispatcher.
    if (!exports_state::initialised()) FsInit(pluginNr, nullptr, nullptr, nullptr);
  } catch (...) {
  }
  return 0;
}

KESTREL_EXPORT host::Handle KESTREL_HOST_CALL FsFindFirstW(host::WideChar* path, host::FindDataW* findData) {
  host_text::WideCall wideCall;
  NarrowText narrowPath(path);
  if (!findData || !usable(narrowPath)) {
    host::setLastError(host::kErrorInvalidName);
    return host::invalidHandle();
  }
  host::FindData narrow{};
  const auto first = keepingLastError([&] { return FsFindFirst(narrowPath.get(), &narrow); });
  const host::Handle handle = first.first;
  if (handle == host::invalidHandle()) {
    host::setLastError(first.second);
    return handle;
  }
  while (mayBeCut(narrow)) {
    const auto next = keepingLastError([&] { return FsFindNext(handle, &narrow); });
    if (!next.first) {
      FsFindClose(handle);
      host::setLastError(next.second);
      return host::invalidHandle();
    }
  }
  widen(narrow, *findData);
  host::setLastError(first.second);
  return handle;
}

KESTREL_EXPORT int KESTREL_HOST_CALL FsFindNextW(host::Handle handle, host::FindDataW* findData) {
  host_text::WideCall wideCall;
  if (!findData) return 0;
  host::FindData narrow{};
  auto next = keepingLastError([&] { return FsFindNext(handle, &narrow); });
  while (next.first && mayBeCut(narrow)) next = keepingLastError([&] { return FsFindNext(handle, &narrow); });
  if (next.first) widen(narrow, *findData);
  host::setLastError(next.second);
  return next.first;
}

KESTREL_EXPORT int KESTREL_HOST_CALL FsExecuteFileW(void* mainWindow, host::WideChar* remoteName, host::WideChar* verb) {
  host_text::WideCall wideCall;
  NarrowText name(remoteName), narrowVerb(verb);
  if (!usable(name) || !usable(narrowVerb)) return host::kExecError;
  const int result = FsExecuteFile(mainWindow, name.get(), narrowVerb.get());
  if (result == host::kExecSymlink && remoteName) {
    // The path to go to, back in the host's buffer of kMaxPath units.
    utf16::copyTerminated(host_text::toUtf16(name.get()), host::asUtf16(remoteName), host::kMaxPath);
  }
  return result;
}

namespace {
// The exports whose one text argument goes in only.
int withPath(int (KESTREL_HOST_CALL* narrowExport)(char*), host::WideChar* path, int failure) {
  host_text::WideCall wideCall;
  NarrowText narrow(path);
  return usable(narrow) ? narrowExport(narrow.get()) : failure;
}
}  // namespace

KESTREL_EXPORT int KESTREL_HOST_CALL FsDisconnectW(host::WideChar* path) { return withPath(FsDisconnect, path, 0); }
KESTREL_EXPORT int KESTREL_HOST_CALL FsMkDirW(host::WideChar* path) { return withPath(FsMkDir, path, 0); }
KESTREL_EXPORT int KESTREL_HOST_CALL FsRemoveDirW(host::WideChar* path) { return withPath(FsRemoveDir, path, 0); }
KESTREL_EXPORT int KESTREL_HOST_CALL FsDeleteFileW(host::WideChar* path) { return withPath(FsDeleteFile, path, 0); }

KESTREL_EXPORT int KESTREL_HOST_CALL FsGetFileW(host::WideChar* remoteName, host::WideChar* localName, int copyFlags,
                                                host::RemoteInfo* info) {
  host_text::WideCall wideCall;
  NarrowText remote(remoteName), local(localName);
  if (!usable(remote) || !usable(local)) return host::kFileReadError;
  return FsGetFile(remote.get(), local.get(), copyFlags, info);
}

KESTREL_EXPORT int KESTREL_HOST_CALL FsPutFileW(host::WideChar* localName, host::WideChar* remoteName, int copyFlags) {
  host_text::WideCall wideCall;
  NarrowText local(localName), remote(remoteName);
  if (!usable(local) || !usable(remote)) return host::kFileReadError;
  return FsPutFile(local.get(), remote.get(), copyFlags);
}

KESTREL_EXPORT int KESTREL_HOST_CALL FsRenMovFileW(host::WideChar* oldName, host::WideChar* newName, int move, int overWrite,
                                                   host::RemoteInfo* info) {
  host_text::WideCall wideCall;
  NarrowText from(oldName), to(newName);
  if (!usable(from) || !usable(to)) return host::kFileNotFound;
  return FsRenMovFile(from.get(), to.get(), move, overWrite, info);
}

KESTREL_EXPORT void KESTREL_HOST_CALL FsStatusInfoW(host::WideChar* remoteDir, int infoStartEnd, int infoOperation) {
  host_text::WideCall wideCall;
  NarrowText folder(remoteDir);
  // The bracket must stay balanced: an unusable name still opens and closes it.
  FsStatusInfo(folder.valid() ? folder.get() : nullptr, infoStartEnd, infoOperation);
}

KESTREL_EXPORT int KESTREL_HOST_CALL FsSetTimeW(host::WideChar* remoteName, host::FileTime* creationTime,
                                                host::FileTime* lastAccessTime, host::FileTime* lastWriteTime) {
  NarrowText remote(remoteName);
  if (!usable(remote)) return 0;
  return FsSetTime(remote.get(), creationTime, lastAccessTime, lastWriteTime);
}

// The callback itself takes wide text: the store converts on the way out,
// as the other wide callbacks do.
KESTREL_EXPORT void KESTREL_HOST_CALL FsSetCryptCallbackW(host::CryptCallbackW callback, int cryptoNr, int flags) {
  try {
    host_password_store::setCallbackW(exports_state::pluginNumber(), callback, cryptoNr, flags);
  } catch (...) {
  }
}
