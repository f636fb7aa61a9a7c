// Windows: LoadLibrary and GetProcAddress, as the file manager loads a
// plugin; the plugin file is kestrel.wfx64 beside the program.
#include "host/PluginLibrary.h"

#include "platform/windows_error.h"

#include <windows.h>

#include "platform/utf16.h"

PluginLibrary::~PluginLibrary() {
  if (mHandle) FreeLibrary(static_cast<HMODULE>(mHandle));
}

bool PluginLibrary::load(const std::string& path) {
  // The plugin's own directory first for anything it loads, as the file
  // manager does.
  const std::u16string units = utf16::fromUtf8(path);
  const std::wstring widePath(units.begin(), units.end());
  HMODULE module = LoadLibraryExW(widePath.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!module) {
    mError = "cannot load " + path + ": " + platform::windowsErrorText(GetLastError());
    return false;
  }
  mHandle = module;
  auto find = [module](const char* name) { return reinterpret_cast<void*>(GetProcAddress(module, name)); };
  return resolveExports(find, mExports, mError);
}

std::string defaultPluginPath() {
  wchar_t buffer[32768];
  const DWORD length = GetModuleFileNameW(nullptr, buffer, sizeof buffer / sizeof buffer[0]);
  if (length == 0 || length >= sizeof buffer / sizeof buffer[0]) return "kestrel.wfx64";
  std::string program;
  if (!utf16::toUtf8(std::u16string(buffer, buffer + length).c_str(), program)) return "kestrel.wfx64";
  size_t slash = program.find_last_of("\\/");
  return (slash == std::string::npos ? std::string(".") : program.substr(0, slash)) + "\\kestrel.wfx64";
}
