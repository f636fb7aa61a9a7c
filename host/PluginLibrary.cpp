/*
 * Loads a plugin with dlopen() and fills the table of function pointers from its symbols. The
 * object owns the handle and closes it when destroyed, so the pointers from exports() must not be
 * used after that.
 */
#include "host/PluginLibrary.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>

namespace {

// The pointer type comes from the table member passed as target; nothing compares it with the
// plugin's real signature.
template <typename Function>
bool resolve(void* handle, const char* name, Function& target, std::string& error) {
  void* symbol = dlsym(handle, name);
  if (!symbol) {
    error = std::string("the plugin does not export ") + name;
    return false;
  }
  target = reinterpret_cast<Function>(symbol);
  return true;
}

}  // namespace

PluginLibrary::~PluginLibrary() {
  if (mHandle) dlclose(mHandle);
}

bool PluginLibrary::load(const std::string& path) {
  // RTLD_NOW binds undefined functions at once, so a missing one fails here and not in the middle
  // of a command.
  mHandle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!mHandle) {
    const char* reason = dlerror();
    mError = "cannot load " + path + ": " + (reason ? reason : "unknown reason");
    return false;
  }
  PluginExports& e = mExports;
  // Stops at the first missing export, which error() then names. The handle stays open until the
  // destructor runs.
  return resolve(mHandle, "FsInit", e.FsInit, mError) &&
         resolve(mHandle, "FsGetDefRootName", e.FsGetDefRootName, mError) &&
         resolve(mHandle, "FsSetDefaultParams", e.FsSetDefaultParams, mError) &&
         resolve(mHandle, "FsFindFirst", e.FsFindFirst, mError) &&
         resolve(mHandle, "FsFindNext", e.FsFindNext, mError) &&
         resolve(mHandle, "FsFindClose", e.FsFindClose, mError) &&
         resolve(mHandle, "FsExecuteFile", e.FsExecuteFile, mError) &&
         resolve(mHandle, "FsDisconnect", e.FsDisconnect, mError) &&
         resolve(mHandle, "FsMkDir", e.FsMkDir, mError) &&
         resolve(mHandle, "FsRemoveDir", e.FsRemoveDir, mError) &&
         resolve(mHandle, "FsDeleteFile", e.FsDeleteFile, mError) &&
         resolve(mHandle, "FsGetFile", e.FsGetFile, mError) &&
         resolve(mHandle, "FsPutFile", e.FsPutFile, mError) &&
         resolve(mHandle, "FsRenMovFile", e.FsRenMovFile, mError) &&
         resolve(mHandle, "FsStatusInfo", e.FsStatusInfo, mError);
}

std::string defaultPluginPath() {
  char buffer[PATH_MAX];
  // readlink() adds no NUL, so the string below is built from the returned length.
  ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length <= 0) return "kestrel.wfx";
  std::string program(buffer, static_cast<size_t>(length));
  size_t slash = program.rfind('/');
  return (slash == std::string::npos ? std::string(".") : program.substr(0, slash)) + "/kestrel.wfx";
}
