// The host's binary interface: types, record layout, callbacks and codes.
// Only this header (and the export unit) knows how the host lays things out;
// the rest of the plugin uses the names declared here.
#pragma once

#include <cstdint>

#if defined(_WIN32)
#include <windows.h>
#define KESTREL_HOST_CALL __stdcall
#else
#define KESTREL_HOST_CALL
#endif

namespace host {

#if defined(_WIN32)
using FileTime = FILETIME;
using FindData = WIN32_FIND_DATAA;
using Handle = HANDLE;
constexpr int kMaxPath = MAX_PATH;
// The wide calls' character: a UTF-16 unit.
using WideChar = wchar_t;
using FindDataW = WIN32_FIND_DATAW;
// The wide calls' paths hold this many units, terminator included (the
// record's names stay at kMaxPath).
constexpr int kMaxWidePath = 1024;
#else
// Two 32-bit halves, low first: 100 ns units since 1601-01-01 UTC.
struct FileTime {
  uint32_t dwLowDateTime;
  uint32_t dwHighDateTime;
};

// The host's path buffers hold this many bytes, terminator included.
constexpr int kMaxPath = 4096;

#pragma pack(push, 1)
struct FindData {
  uint32_t dwFileAttributes;
  FileTime ftCreationTime;
  FileTime ftLastAccessTime;
  FileTime ftLastWriteTime;
  uint32_t nFileSizeHigh;
  uint32_t nFileSizeLow;
  uint32_t dwReserved0;  // Unix mode when kAttrUnixMode is set
  uint32_t dwReserved1;
  char cFileName[kMaxPath];
  char cAlternateFileName[14];
};
#pragma pack(pop)
static_assert(sizeof(FindData) == 44 + kMaxPath + 14, "host find-data layout");

// The wide calls' character: a UTF-16 unit, as on Windows (never the 4-byte
// wchar_t of Linux).
using WideChar = char16_t;
// The wide calls' paths: as long as the 8-bit ones.
constexpr int kMaxWidePath = kMaxPath;

// The wide record: the same fixed fields, then the names in UTF-16 units.
// The host reads the short name too: it must be terminated.
#pragma pack(push, 1)
struct FindDataW {
  uint32_t dwFileAttributes;
  FileTime ftCreationTime;
  FileTime ftLastAccessTime;
  FileTime ftLastWriteTime;
  uint32_t nFileSizeHigh;
  uint32_t nFileSizeLow;
  uint32_t dwReserved0;
  uint32_t dwReserved1;
  WideChar cFileName[kMaxPath];
  WideChar cAlternateFileName[14];
};
#pragma pack(pop)
static_assert(sizeof(FindDataW) == 44 + 2 * (kMaxPath + 14), "host wide find-data layout");

using Handle = void*;
#endif

inline Handle invalidHandle() { return reinterpret_cast<Handle>(static_cast<intptr_t>(-1)); }

// Callbacks handed over by FsInit.
using ProgressCallback = int(KESTREL_HOST_CALL*)(int pluginNr, char* source, char* target, int percent);
using LogCallback = void(KESTREL_HOST_CALL*)(int pluginNr, int msgType, char* text);
using RequestCallback = int(KESTREL_HOST_CALL*)(int pluginNr, int requestType, char* title, char* text,
                                                char* answer, int maxLength);

static_assert(sizeof(WideChar) == 2, "the host's wide character is one UTF-16 unit");
// Windows spells the unit wchar_t, the conversions char16_t: the same bits.
inline char16_t* asUtf16(WideChar* text) { return reinterpret_cast<char16_t*>(text); }
inline const char16_t* asUtf16(const WideChar* text) { return reinterpret_cast<const char16_t*>(text); }
inline WideChar* asWide(char16_t* text) { return reinterpret_cast<WideChar*>(text); }

// The same callbacks in their wide form, handed over by FsInitW.
using ProgressCallbackW = int(KESTREL_HOST_CALL*)(int pluginNr, WideChar* source, WideChar* target, int percent);
using LogCallbackW = void(KESTREL_HOST_CALL*)(int pluginNr, int msgType, WideChar* text);
using RequestCallbackW = int(KESTREL_HOST_CALL*)(int pluginNr, int requestType, WideChar* title, WideChar* text,
                                                 WideChar* answer, int maxLength);

// The host's password store, handed over by FsSetCryptCallback (and its W
// form). `name` is the key the plugin chooses; for a copy or a move,
// `password` holds the new key instead of a password. A load writes at most
// `maxLength` bytes (units) into `password`.
using CryptCallback = int(KESTREL_HOST_CALL*)(int pluginNr, int cryptoNr, int mode, char* name, char* password,
                                              int maxLength);
using CryptCallbackW = int(KESTREL_HOST_CALL*)(int pluginNr, int cryptoNr, int mode, WideChar* name,
                                               WideChar* password, int maxLength);

enum CryptMode : int {
  kCryptSave = 1,
  kCryptLoad = 2,        // the host may ask for its master password
  kCryptLoadNoUi = 3,    // never asks: "not found" until the master password was entered
  kCryptCopy = 4,
  kCryptMove = 5,
  kCryptDelete = 6,
};

// A bit of FsSetCryptCallback's flags: the user has set a master password.
constexpr int kCryptMasterPasswordSet = 1;

// Remote-file information passed to FsGetFile and FsRenMovFile (20 bytes).
#pragma pack(push, 1)
struct RemoteInfo {
  uint32_t SizeLow;
  uint32_t SizeHigh;
  FileTime LastWriteTime;
  int32_t Attr;
};
#pragma pack(pop)
static_assert(sizeof(RemoteInfo) == 20, "host remote-info layout");

// The host's 64-bit size from a remote-info record; 0 means unknown.
inline uint64_t remoteInfoSize(const RemoteInfo* info) {
  if (!info) return 0;
  return (static_cast<uint64_t>(info->SizeHigh) << 32) | info->SizeLow;
}

// The default-parameter record of FsSetDefaultParams (12 + kMaxPath bytes).
// The plugin reads no field of it.
#pragma pack(push, 1)
struct DefaultParams {
  int32_t size;
  uint32_t pluginInterfaceVersionLow;
  uint32_t pluginInterfaceVersionHi;
  char defaultIniName[kMaxPath];
};
#pragma pack(pop)

// File operation results.
enum FileResult : int {
  kFileOk = 0,
  kFileExists = 1,
  kFileNotFound = 2,
  kFileReadError = 3,
  kFileWriteError = 4,
  kFileUserAbort = 5,
  kFileNotSupported = 6,
  kFileExistsResumeAllowed = 7,
};

// FsExecuteFile results.
enum ExecResult : int {
  kExecOk = 0,
  kExecError = 1,
  kExecYourself = -1,
  kExecSymlink = -2,  // go to the path now in the name buffer
};

// Copy flags of FsGetFile / FsPutFile.
enum CopyFlags : int {
  kCopyOverwrite = 1,
  kCopyResume = 2,
  kCopyMove = 4,
};

// Log callback message types.
enum MsgType : int {
  kMsgConnect = 1,
  kMsgDisconnect = 2,
  kMsgDetails = 3,
  kMsgTransferComplete = 4,
  kMsgConnectComplete = 5,
  kMsgImportantError = 6,
  kMsgOperationComplete = 7,
};

// Request callback types.
enum RequestType : int {
  kRequestOther = 0,
  kRequestUserName = 1,
  kRequestPassword = 2,
  kRequestAccount = 3,
  kRequestTargetDir = 6,
  kRequestUrl = 7,
  kRequestMsgOk = 8,
  kRequestMsgYesNo = 9,
  kRequestMsgOkCancel = 10,
};

// File attribute bits of the find-data record.
constexpr uint32_t kAttrDirectory = 0x10;
constexpr uint32_t kAttrNormal = 0x80;
constexpr uint32_t kAttrUnixMode = 0x80000000u;  // dwReserved0 holds a Unix mode

// Last-write time meaning "no time known".
constexpr uint64_t kNoTime = 0xFFFFFFFFFFFFFFFEull;

// Thread last-error values the enumeration reports.
constexpr uint32_t kErrorSuccess = 0;
constexpr uint32_t kErrorNoMoreFiles = 18;
constexpr uint32_t kErrorMoreData = 234;
constexpr uint32_t kErrorInvalidName = 123;  // a name the plugin cannot write exactly

}  // namespace host
