// The sixteen exports: the only unit that knows the host's calling
// convention and argument forms.
//
// Rules of the host that every export follows:
//  - bool results are exactly 0 or 1 (the host reads the lowest byte);
//  - FsRenMovFile's bool arguments are read from their lowest byte only;
//  - a call before FsInit (the Linux host calls FsSetDefaultParams first)
//    does nothing harmful;
//  - downloads and uploads may run in the background: the host then calls
//    them (and FsRenMovFile) on a worker thread while its main thread keeps
//    browsing. The dispatcher gives each thread sessions of its own, each
//    under its own lock; the exports share only a lock that FsInit and the
//    unload take to replace or destroy the dispatcher;
//  - an export off the thread that called FsInit never prompts the user (the
//    host would marshal the prompt to its main thread and wait) and logs
//    through a log of its own thread;
//  - no exception leaves an export;
//  - no write to a socket the server closed raises SIGPIPE in the host.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <thread>

#include "log/CLog.h"
#include "log/CTCLog.h"
#include "platform/file_time.h"
#include "platform/host_abi.h"
#include "platform/last_error.h"
#include "plugin/exports_state.h"
#include "plugin/library_lifetime.h"
#include "platform/sigpipe_guard.h"
#include "platform/thread_end.h"
#include "plugin/CMain.h"
#include "base/CTCCallbacks.h"
#include "base/host_password_store.h"

#if defined(_WIN32)
#define KESTREL_EXPORT extern "C" __declspec(dllexport)
#else
#include <dlfcn.h>
#define KESTREL_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

// Shared by every export; FsInit and the unload take it alone.
std::shared_mutex gDispatcherLock;
// A plain pointer, never destroyed by the process's exit handlers: the
// teardown of the library destroys it, in its own order.
CMain* gDispatcher = nullptr;
std::thread::id gMainThread;
// FsSetCryptCallback names no plugin number: the one of FsInit.
int gPluginNr = 0;
bool gMainThreadKnown = false;

constexpr const char kDefaultRootName[] = "RIRA Connections";

// How many exports this thread is inside: more than one only when the host
// calls an export from inside a callback (progress, log, request) that an
// export of ours made on this thread.
thread_local int tExportDepth = 0;

// Keeps the dispatcher for one call and tells the callbacks whether this
// thread may prompt. Only the outermost export of a thread takes the shared
// lock: a second shared lock of one thread is undefined, and deadlocks
// behind a waiting FsInit or unload on slim reader-writer locks.
class ExportScope {
 public:
  // `network` false for the exports that only walk memory (FsFindNext,
  // FsFindClose): they need no SIGPIPE guard, whose four system calls per
  // call would outweigh the walk itself, called once per entry.
  explicit ExportScope(bool network = true)
      : mLock(gDispatcherLock, std::defer_lock), mPreviousMayPrompt(CTCCallbacks::mayPrompt()) {
    if (tExportDepth == 0) mLock.lock();
    ++tExportDepth;
    if (network) mSigpipe.emplace();
    const bool mainThread = !gMainThreadKnown || std::this_thread::get_id() == gMainThread;
    CTCCallbacks::setMayPrompt(mainThread);
    if (!mainThread && !mNested) {
      mThreadLog.emplace();
      setThreadLog(&*mThreadLog);
    }
  }
  ~ExportScope() {
    --tExportDepth;
    CTCCallbacks::setMayPrompt(mPreviousMayPrompt);
    if (mThreadLog) setThreadLog(nullptr);
  }
  ExportScope(const ExportScope&) = delete;
  ExportScope& operator=(const ExportScope&) = delete;

  bool nested() const { return mNested; }

 private:
  const bool mNested = tExportDepth > 0;
  std::optional<platform::SigpipeGuard> mSigpipe;
  std::shared_lock<std::shared_mutex> mLock;
  bool mPreviousMayPrompt;
  std::optional<CTCLog> mThreadLog;
};

// An export called from inside one of our own host callbacks is refused,
// whatever connection it names: the thread's operation is in the middle of
// an exchange, its limits' clock stands still while the host has control
// (so a second exchange would have no time limit), and the dispatcher's
// state for this thread (the main thread's listing and records, a worker's
// background sessions, which an export's end closes) belongs to the
// operation that is still running.
void refuseNested(const char* exportName) {
  const std::string held = gDispatcher ? gDispatcher->connectionHeldByThisThread() : std::string();
  logError(std::string(exportName) + " refused: the host called it from inside a callback" +
           (held.empty() ? std::string(" of an operation of the plugin")
                         : " while this thread's operation on " + held + " is running") +
           "; try again when it has ended");
}

std::string text(const char* value) { return value ? std::string(value) : std::string(); }

int asHostBool(bool value) { return value ? 1 : 0; }

// The host passes its booleans with garbage in the upper bits.
bool fromHostBool(int value) { return (value & 0xFF) != 0; }

CLookup* asLookup(host::Handle handle) {
  return handle == host::invalidHandle() ? nullptr : static_cast<CLookup*>(handle);
}

// No exception leaves an export: `work` runs under the export's scope
// (`network` as ExportScope takes it), and the host gets `onFailure` when
// anything throws. A call from inside a host callback gets `onFailure` at
// once, except the memory walks: the outer export's lock keeps the
// dispatcher for them, and they reach no session.
template <class Result, class Work>
Result guarded(const char* exportName, Result onFailure, Work work, bool network = true) {
  try {
    ExportScope scope(network);
    if (scope.nested()) {
      if (network) {
        refuseNested(exportName);
        return onFailure;
      }
      return work();
    }
    if (gDispatcher) gDispatcher->passOnDeferredLog();
    CMain::newUserAction();
    Result result = work();
    if (gDispatcher) gDispatcher->afterExport();
    return result;
  } catch (...) {
    return onFailure;
  }
}

// The same for the exports that return nothing.
template <class Work>
void guardedNoResult(const char* exportName, Work work, bool network = true) {
  guarded(exportName, 0, [&] {
    work();
    return 0;
  }, network);
}

// What FsFindFirst and FsFindNext hand back, and the thread's last error.
struct FindAnswer {
  CLookup* handle = nullptr;
  bool found = false;
  uint32_t lastError = host::kErrorSuccess;
};

void destroyDispatcherLocked() {
  delete gDispatcher;
  gDispatcher = nullptr;
}

// How long the unload waits for the exports still running on other threads
// once their operations were ended. A worker whose progress report the host
// marshals to the unloading thread cannot return before the unload does.
constexpr auto kUnloadWait = std::chrono::milliseconds(500);

// The unload, on the host's main thread (which alone replaces the
// dispatcher, so it may read the pointer without the lock). Returns false
// when exports still run: the dispatcher, and what they use, then stay.
bool destroyDispatcher() {
  if (gDispatcher) gDispatcher->endEverything();
  // Polled, not a timed lock: ThreadSanitizer cannot follow a timed lock's
  // clock, and the wait is short.
  std::unique_lock<std::shared_mutex> lock(gDispatcherLock, std::try_to_lock);
  const auto deadline = std::chrono::steady_clock::now() + kUnloadWait;
  while (!lock.owns_lock() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    lock.try_lock();
  }
  if (!lock.owns_lock()) {
    getLog().debug("DllMain: exports still run on other threads; the dispatcher is left to the process's end");
    return false;
  }
  destroyDispatcherLocked();
  return true;
}

// A worker thread ends: its sessions go, on that thread.
void closeSessionsOfEndedThread(uint64_t thread) {
  try {
    platform::SigpipeGuard sigpipe;
    std::shared_lock<std::shared_mutex> lock(gDispatcherLock);
    if (gDispatcher) gDispatcher->threadEnded(thread);
  } catch (...) {
  }
}

// Bits of FsGetBackgroundFlags.
constexpr int kBackgroundDownloads = 1;
constexpr int kBackgroundUploads = 2;

}  // namespace

KESTREL_EXPORT int KESTREL_HOST_CALL FsInit(int pluginNr, host::ProgressCallback progress, host::LogCallback log,
                                            host::RequestCallback request) {
  // From inside a callback of the dispatcher it would replace: this thread
  // holds the shared lock, and the dispatcher is in use.
  if (tExportDepth > 0) {
    refuseNested("FsInit");
    return 0;
  }
  std::lock_guard<std::shared_mutex> lock(gDispatcherLock);
  try {
    platform::SigpipeGuard sigpipe;
    gMainThread = std::this_thread::get_id();
    gPluginNr = pluginNr;
    gMainThreadKnown = true;
    CTCCallbacks::setMayPrompt(true);
    // A second FsInit starts over with a fresh dispatcher and the new callbacks.
    destroyDispatcherLocked();
    gDispatcher = new CMain(pluginNr, progress, log, request);
    library_lifetime::setDispatcherDestroyer(destroyDispatcher);
    thread_end::setHandler(closeSessionsOfEndedThread);
    getLog().debug("initialised!");
  } catch (...) {
    gDispatcher = nullptr;
  }
  return 0;
}

KESTREL_EXPORT int KESTREL_HOST_CALL FsGetBackgroundFlags() { return kBackgroundDownloads | kBackgroundUploads; }

KESTREL_EXPORT void KESTREL_HOST_CALL FsGetDefRootName(char* defRootName, int maxLength) {
  if (!defRootName || maxLength <= 0) return;
  const size_t length = std::min(std::strlen(kDefaultRootName), static_cast<size_t>(maxLength - 1));
  std::memcpy(defRootName, kDefaultRootName, length);
  defRootName[length] = '\0';
}

KESTREL_EXPORT void KESTREL_HOST_CALL FsSetDefaultParams(host::DefaultParams*) {
  guardedNoResult("FsSetDefaultParams", [] {
    if (gDispatcher) gDispatcher->FsSetDefaultParams();
  });
}

KESTREL_EXPORT host::Handle KESTREL_HOST_CALL FsFindFirst(char* path, host::FindData* findData) {
  const FindAnswer answer = guarded("FsFindFirst", FindAnswer{}, [&] {
    FindAnswer found;
    if (gDispatcher && findData) {
      found.handle = gDispatcher->FsFindFirst(text(path), *findData);
      found.lastError = host::lastError();
    }
    return found;
  });
  // Last, so that nothing after the dispatcher can overwrite it.
  host::setLastError(answer.lastError);
  return answer.handle ? static_cast<host::Handle>(answer.handle) : host::invalidHandle();
}

KESTREL_EXPORT int KESTREL_HOST_CALL FsFindNext(host::Handle handle, host::FindData* findData) {
  FindAnswer none;
  none.lastError = host::kErrorNoMoreFiles;
  const FindAnswer answer = guarded("FsFindNext", none, [&] {
    FindAnswer next = none;
    if (gDispatcher && findData) {
      next.found = gDispatcher->FsFindNext(asLookup(handle), *findData);
      next.lastError = next.found ? host::kErrorSuccess : host::lastError();
    }
    return next;
  }, false);
  host::setLastError(answer.lastError);
  return asHostBool(answer.found);
}

KESTREL_EXPORT int KESTREL_HOST_CALL FsFindClose(host::Handle handle) {
  guardedNoResult("FsFindClose", [&] {
    if (gDispatcher)
      gDispatcher->FsFindClose(asLookup(handle));
    else
      delete asLookup(handle);
  }, false);
  return 0;
}

KESTREL_EXPORT int KESTREL_HOST_CALL FsExecuteFile(void* mainWindow, char* remoteName, char* verb) {
  return guarded("FsExecuteFile", static_cast<int>(host::kExecError), [&]() -> int {
    if (!gDispatcher) return host::kExecError;
    std::string name = text(remoteName);
    const int result = gDispatcher->FsExecuteFile(mainWindow, name, text(verb));
    if (result == host::kExecSymlink && remoteName) {
      const size_t length = std::min(name.size(), static_cast<size_t>(host::kMaxPath - 1));
      std::memcpy(remoteName, name.data(), length);
      remoteName[length] = '\0';
    }
    return result;
  });
}

KESTREL_EXPORT int KESTREL_HOST_CALL FsDisconnect(char* disconnectRoot) {
  return guarded("FsDisconnect", 0,
                 [&] { return asHostBool(gDispatcher && gDispatcher->FsDisconnect(text(disconnectRoot))); });
}

KESTREL_EXPORT int KESTREL_HOST_CALL FsMkDir(char* path) {
  return guarded("FsMkDir", 0, [&] { return asHostBool(gDispatcher && gDispatcher->FsMkDir(text(path))); });
}

KESTREL_EXPORT int KESTREL_HOST_CALL FsRemoveDir(char* path) {
  return guarded("FsRemoveDir", 0, [&] {
    getLog().log("!!!!FsRemoveDir");
    return asHostBool(gDispatcher && gDispatcher->FsRemoveDir(text(path)));
  });
}

KESTREL_EXPORT int KESTREL_HOST_CALL FsDeleteFile(char* path) {
  return guarded("FsDeleteFile", 0,
                 [&] { return asHostBool(gDispatcher && gDispatcher->FsDeleteFile(text(path))); });
}

KESTREL_EXPORT int KESTREL_HOST_CALL FsGetFile(char* remoteName, char* localName, int copyFlags,
                                               host::RemoteInfo* info) {
  return guarded("FsGetFile", static_cast<int>(host::kFileReadError), [&]() -> int {
    if (!gDispatcher) return host::kFileReadError;
    return gDispatcher->FsGetFile(text(remoteName), text(localName), copyFlags, info);
  });
}

KESTREL_EXPORT int KESTREL_HOST_CALL FsPutFile(char* localName, char* remoteName, int copyFlags) {
  return guarded("FsPutFile", static_cast<int>(host::kFileWriteError), [&]() -> int {
    if (!gDispatcher) return host::kFileWriteError;
    return gDispatcher->FsPutFile(text(remoteName), text(localName), copyFlags);
  });
}

KESTREL_EXPORT int KESTREL_HOST_CALL FsRenMovFile(char* oldName, char* newName, int move, int overWrite,
                                                  host::RemoteInfo* info) {
  return guarded("FsRenMovFile", static_cast<int>(host::kFileWriteError), [&]() -> int {
    if (!gDispatcher) return host::kFileWriteError;
    return gDispatcher->FsRenMovFile(text(oldName), text(newName), fromHostBool(move), fromHostBool(overWrite), info);
  });
}

// The host gives the last-write time only (the other two are null).
KESTREL_EXPORT int KESTREL_HOST_CALL FsSetTime(char* remoteName, host::FileTime* creationTime,
                                               host::FileTime* lastAccessTime, host::FileTime* lastWriteTime) {
  (void)creationTime;
  (void)lastAccessTime;
  return guarded("FsSetTime", 0, [&] {
    return asHostBool(gDispatcher && lastWriteTime != nullptr &&
                      gDispatcher->FsSetTime(text(remoteName), host::fromFileTime(*lastWriteTime)));
  });
}

KESTREL_EXPORT void KESTREL_HOST_CALL FsStatusInfo(char* remoteDir, int infoStartEnd, int infoOperation) {
  guardedNoResult("FsStatusInfo", [&] {
    if (gDispatcher) gDispatcher->FsStatusInfo(text(remoteDir), infoStartEnd, infoOperation);
  });
}

// The host's password store, right after FsInit. A host that exports a
// master password passes it in `flags`; the store is used either way, the
// host asks for its master password when it needs it.
KESTREL_EXPORT void KESTREL_HOST_CALL FsSetCryptCallback(host::CryptCallback callback, int cryptoNr, int flags) {
  try {
    host_password_store::setCallback(gPluginNr, callback, cryptoNr, flags);
  } catch (...) {
  }
}

int exports_state::pluginNumber() { return gPluginNr; }

bool exports_state::initialised() {
  std::shared_lock<std::shared_mutex> lock(gDispatcherLock);
  return gDispatcher != nullptr;
}

// Load and unload. No exception may escape into the loader. On Windows the
// entry point is platform/library_entry_win.cpp.
#if !defined(_WIN32)
namespace {
void* ownModuleHandle() {
  Dl_info info;
  if (dladdr(reinterpret_cast<void*>(&FsInit), &info) == 0) return nullptr;
  return info.dli_fbase;
}

bool gDetached = false;

void detachOnce() {
  if (gDetached) return;
  gDetached = true;
  try {
    library_lifetime::detachLibrary();
  } catch (...) {
  }
}

__attribute__((constructor)) void onLibraryLoad() {
  try {
    library_lifetime::attachLibrary(ownModuleHandle());
  } catch (...) {
  }
  // When the host exits without unloading us, the exit handlers destroy the
  // static objects of ACE and of the C++ library before the unload hook
  // runs. Registered now, after ACE's, this handler runs before them at exit;
  // at dlclose it runs as part of this library's finalisation.
  std::atexit(detachOnce);
}

__attribute__((destructor)) void onLibraryUnload() { detachOnce(); }
}  // namespace
#endif
