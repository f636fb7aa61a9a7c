// The DLL entry point.
//
// Everything here runs under the loader's lock, where the toolkit (window
// classes, windows) and the socket library (WSACleanup) must not be shut
// down. So the plugin keeps itself loaded from its first attach on: the
// host's FreeLibrary then leaves it in place (a later LoadLibrary finds it
// running, and a second FsInit starts a fresh dispatcher), and the only
// detach is the one at process exit. By then Windows has ended every other
// thread and is about to free the whole process; the toolkit, ACE, an open
// session and the host's log window are left to it, since shutting them
// down there is both unnecessary and unsafe.
#include <windows.h>

#include "plugin/library_lifetime.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  try {
    if (reason == DLL_PROCESS_ATTACH) {
      HMODULE self = nullptr;
      GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                         reinterpret_cast<LPCWSTR>(&DllMain), &self);
      DisableThreadLibraryCalls(instance);
      library_lifetime::attachLibrary(instance);
    } else if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
      // A FreeLibrary that unloads us: only possible if the pin above
      // failed. The ordinary teardown is then the best left to do.
      library_lifetime::detachLibrary();
    }
  } catch (...) {
  }
  return TRUE;
}
