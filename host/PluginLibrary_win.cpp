// Windows: LoadLibrary and GetProcAddress, as the file manager loads a
// plugin; the plugin file is kestrel.wfx64 beside the program.
#include "host/PluginLibrary.h"

#include "platform/windows_error.h"

#include <windows.h>

PluginLibrary::~PluginLibrary() {
  if (mHandle) FreeLibrary(static_cast<HMODULE>(mHandle));
}

bool PluginLibrary::load(const std::string& path) {
  // The plugin's own directory first for anything it loads, as the file
  // manager does.
  HMODULE module = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!module) {
    mError = "cannot load " + path + ": " + platform::windowsErrorText(GetLastError());
    return false;
  }
  mHandle = module;
  auto find = [module](const char* name) { return reinterpret_cast<void*>(GetProcAddress(module, name)); };
  return resolveExports(find, mExports, mError);
}

std::string defaultPluginPath() {
  char buffer[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
  if (length == 0 || length >= sizeof buffer) return "kestrel.wfx64";
  std::string program(buffer, length);
  size_t slash = program.find_last_of("\\/");
  return (slash == std::string::npos ? std::string(".") : program.substr(0, slash)) + "\\kestrel.wfx64";
}
