// Windows: LoadLibrary and GetProcAddress, as the file manager loads a
// plugin; the plugin file is kestrel.wfx64 beside the program.
#include "host/PluginLibrary.h"

#include <windows.h>

namespace {

// The pointer goes through void* to get from the generic FARPROC to the member's own type. Its
// signature is taken on trust from the table, and target is left untouched when the export is
// missing.
template <typename Function>
bool resolve(HMODULE module, const char* name, Function& target, std::string& error) {
  FARPROC symbol = GetProcAddress(module, name);
  if (!symbol) {
    error = std::string("the plugin does not export ") + name;
    return false;
  }
  target = reinterpret_cast<Function>(reinterpret_cast<void*>(symbol));
  return true;
}

std::string windowsError(DWORD code) {
  char* text = nullptr;
  // With ALLOCATE_BUFFER the function stores the address of a buffer it allocates, hence the cast
  // of &text. IGNORE_INSERTS leaves marks such as %1 as they are, since no arguments are given for
  // them.
  FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                 code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  // text stays null when the system has no message for the code; 126 would then read "Windows
  // error 126".
  std::string reason = text ? text : "Windows error " + std::to_string(code);
  // The text has been copied into reason, so the system's buffer can go.
  if (text) LocalFree(text);
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' ')) reason.pop_back();
  return reason;
}

}  // namespace

PluginLibrary::~PluginLibrary() {
  if (mHandle) FreeLibrary(static_cast<HMODULE>(mHandle));
}

bool PluginLibrary::load(const std::string& path) {
  // The plugin's own directory first for anything it loads, as the file
  // manager does.
  HMODULE module = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!module) {
    mError = "cannot load " + path + ": " + windowsError(GetLastError());
    return false;
  }
  // Kept before the exports are resolved, so the destructor also frees a module that lacks one of
  // them.
  mHandle = module;
  PluginExports& e = mExports;
  // The chain ends at the first missing export, and its name is the one in error().
  return resolve(module, "FsInit", e.FsInit, mError) &&
         resolve(module, "FsGetDefRootName", e.FsGetDefRootName, mError) &&
         resolve(module, "FsSetDefaultParams", e.FsSetDefaultParams, mError) &&
         resolve(module, "FsFindFirst", e.FsFindFirst, mError) &&
         resolve(module, "FsFindNext", e.FsFindNext, mError) &&
         resolve(module, "FsFindClose", e.FsFindClose, mError) &&
         resolve(module, "FsExecuteFile", e.FsExecuteFile, mError) &&
         resolve(module, "FsDisconnect", e.FsDisconnect, mError) &&
         resolve(module, "FsMkDir", e.FsMkDir, mError) &&
         resolve(module, "FsRemoveDir", e.FsRemoveDir, mError) &&
         resolve(module, "FsDeleteFile", e.FsDeleteFile, mError) &&
         resolve(module, "FsGetFile", e.FsGetFile, mError) &&
         resolve(module, "FsPutFile", e.FsPutFile, mError) &&
         resolve(module, "FsRenMovFile", e.FsRenMovFile, mError) &&
         resolve(module, "FsStatusInfo", e.FsStatusInfo, mError);
}

std::string defaultPluginPath() {
  char buffer[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
  // 0 means failure, and a length equal to the buffer size means the path was cut off. Both fall
  // back to the bare file name.
  if (length == 0 || length >= sizeof buffer) return "kestrel.wfx64";
  std::string program(buffer, length);
  // Either separator ends the directory part: "C:\k\host.exe" gives "C:\k\kestrel.wfx64".
  size_t slash = program.find_last_of("\\/");
  return (slash == std::string::npos ? std::string(".") : program.substr(0, slash)) + "\\kestrel.wfx64";
}
