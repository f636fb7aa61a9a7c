#include "host/PluginLibrary.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>

PluginLibrary::~PluginLibrary() {
  if (mHandle) dlclose(mHandle);
}

bool PluginLibrary::load(const std::string& path) {
  mHandle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!mHandle) {
    const char* reason = dlerror();
    mError = "cannot load " + path + ": " + (reason ? reason : "unknown reason");
    return false;
  }
  auto find = [this](const char* name) { return dlsym(mHandle, name); };
  return resolveExports(find, mExports, mError);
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
