// kestrel.wfx64 loaded as the file manager loads it, under Wine.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "platform/host_abi.h"

namespace {

const char* const kExports[] = {"FsInit",      "FsGetDefRootName", "FsSetDefaultParams", "FsFindFirst",
                                "FsFindNext",  "FsFindClose",      "FsExecuteFile",      "FsDisconnect",
                                "FsMkDir",     "FsRemoveDir",      "FsDeleteFile",       "FsGetFile",
                                "FsPutFile",   "FsRenMovFile",     "FsStatusInfo",       "FsGetBackgroundFlags"};

std::vector<std::string> gLog;

void __stdcall logLine(int, int, char* text) { gLog.push_back(text ? text : ""); }
int __stdcall progress(int, char*, char*, int) { return 0; }
int __stdcall request(int, int, char*, char*, char*, int) { return 0; }

using FsInitFunction = int(__stdcall*)(int, host::ProgressCallback, host::LogCallback, host::RequestCallback);
using FsGetDefRootNameFunction = void(__stdcall*)(char*, int);
using FsFindFirstFunction = HANDLE(__stdcall*)(char*, WIN32_FIND_DATAA*);
using FsFindNextFunction = BOOL(__stdcall*)(HANDLE, WIN32_FIND_DATAA*);
using FsFindCloseFunction = int(__stdcall*)(HANDLE);

template <typename F>
F get(HMODULE module, const char* name) {
  return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

TEST(PluginDll, ExportsTheSixteenByPlainName) {
  HMODULE module = LoadLibraryA("kestrel.wfx64");
  ASSERT_NE(module, nullptr) << GetLastError();
  for (const char* name : kExports) EXPECT_NE(GetProcAddress(module, name), nullptr) << name;
  // No decorated forms (the x64 convention has none to add).
  EXPECT_EQ(GetProcAddress(module, "_FsInit@16"), nullptr);

  char root[256];
  get<FsGetDefRootNameFunction>(module, "FsGetDefRootName")(root, sizeof root);
  EXPECT_STREQ(root, "RIRA Connections");
  char small[8];
  get<FsGetDefRootNameFunction>(module, "FsGetDefRootName")(small, sizeof small);
  EXPECT_STREQ(small, "RIRA Co");
  FreeLibrary(module);
}

// The plugin keeps itself loaded once started (its toolkit and ACE cannot
// be stopped under the loader's lock): a FreeLibrary and a second load give
// the same running module, and a second FsInit works on it.
TEST(PluginDll, UnloadAndReloadKeepsWorking) {
  SetEnvironmentVariableA("USERPROFILE", nullptr);
  SetEnvironmentVariableA("TOTALCMD", nullptr);
  HMODULE first = LoadLibraryA("kestrel.wfx64");
  ASSERT_NE(first, nullptr);
  gLog.clear();
  EXPECT_EQ(get<FsInitFunction>(first, "FsInit")(1, progress, logLine, request), 0);
  ASSERT_GE(gLog.size(), 2u);
  EXPECT_EQ(gLog[0], "CONNECT \\");
  EXPECT_EQ(gLog[1], "Init done!");
  FreeLibrary(first);
  // Still mapped: the host's FreeLibrary did not unload it.
  EXPECT_EQ(GetModuleHandleA("kestrel.wfx64"), first);

  HMODULE second = LoadLibraryA("kestrel.wfx64");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second, first);
  gLog.clear();
  EXPECT_EQ(get<FsInitFunction>(second, "FsInit")(2, progress, logLine, request), 0);
  ASSERT_GE(gLog.size(), 2u);
  EXPECT_EQ(gLog[1], "Init done!");

  // A root without connections lists the plugin's two entries alone; the
  // thread's last-error value then carries "no more files".
  WIN32_FIND_DATAA record{};
  char rootPath[] = "\\";
  HANDLE handle = get<FsFindFirstFunction>(second, "FsFindFirst")(rootPath, &record);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  EXPECT_STREQ(record.cFileName, "Connections");
  ASSERT_TRUE(get<FsFindNextFunction>(second, "FsFindNext")(handle, &record));
  EXPECT_STREQ(record.cFileName, "Quick connect");
  SetLastError(12345);
  EXPECT_FALSE(get<FsFindNextFunction>(second, "FsFindNext")(handle, &record));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
  get<FsFindCloseFunction>(second, "FsFindClose")(handle);
  FreeLibrary(second);
}

TEST(PluginDll, FindDataIsTheSystemRecord) {
  EXPECT_EQ(sizeof(host::FindData), sizeof(WIN32_FIND_DATAA));
  EXPECT_EQ(host::kMaxPath, 260);
  EXPECT_EQ(sizeof(host::RemoteInfo), 20u);
}

}  // namespace
