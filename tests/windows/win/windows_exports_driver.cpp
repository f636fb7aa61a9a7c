// Calls kestrel.wfx64's exports as the Windows file manager does, one call
// a line of standard input, for the Linux-side test that serves the files
// (tests/windows/windows_wide_exports_test.cpp). A line is words separated
// by tabs, in UTF-8:
//
//   ls PATH / get REMOTE LOCAL / put LOCAL REMOTE / mv FROM TO / rm PATH
//
// through the wide exports, or the same with "8" after the command ("ls8",
// "get8", ...) through the 8-bit exports, the words then in the ANSI code
// page. It answers each line with one line per listed entry ("entry NAME")
// and one with the export's result ("result N"), in UTF-8; the plugin's log
// lines go to standard error.
#include <windows.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "platform/host_abi.h"

namespace {

std::wstring wide(const std::string& utf8) {
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring text(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &text[0], length);
  return text;
}

std::string utf8(const std::wstring& text) {
  const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &bytes[0], length, nullptr, nullptr);
  return bytes;
}

// As the host hands a name over: "?" where the code page has no character.
std::string ansi(const std::string& text) {
  const std::wstring units = wide(text);
  const int length = WideCharToMultiByte(CP_ACP, 0, units.data(), static_cast<int>(units.size()), nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_ACP, 0, units.data(), static_cast<int>(units.size()), &bytes[0], length, nullptr, nullptr);
  return bytes;
}

std::string fromAnsi(const char* text) {
  const std::string bytes(text);
  const int length = MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::wstring units(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), &units[0], length);
  return utf8(units);
}

void __stdcall logW(int, int, WCHAR* text) { std::fprintf(stderr, "%s\n", utf8(text ? text : L"").c_str()); }
int __stdcall progressW(int, WCHAR*, WCHAR*, int) { return 0; }
int __stdcall requestW(int, int, WCHAR*, WCHAR*, WCHAR*, int) { return 0; }
void __stdcall logA(int, int, char* text) { std::fprintf(stderr, "%s\n", fromAnsi(text ? text : "").c_str()); }
int __stdcall progressA(int, char*, char*, int) { return 0; }
int __stdcall requestA(int, int, char*, char*, char*, int) { return 0; }

struct Exports {
  HMODULE module = nullptr;
  template <typename F>
  F get(const char* name) const {
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  }
};

// A writable copy, as the host's buffers are.
template <typename Char>
std::vector<Char> buffer(const std::basic_string<Char>& text) {
  std::vector<Char> data(text.begin(), text.end());
  data.resize(text.size() + MAX_PATH, 0);
  return data;
}

int wideCall(const Exports& e, const std::string& op, const std::vector<std::string>& words) {
  auto a = buffer(wide(words.size() > 1 ? words[1] : std::string()));
  auto b = buffer(wide(words.size() > 2 ? words[2] : std::string()));
  if (op == "ls") {
    WIN32_FIND_DATAW record{};
    HANDLE find = e.get<HANDLE(__stdcall*)(WCHAR*, WIN32_FIND_DATAW*)>("FsFindFirstW")(a.data(), &record);
    if (find == INVALID_HANDLE_VALUE) return static_cast<int>(GetLastError());
    do {
      std::printf("entry %s\n", utf8(record.cFileName).c_str());
      record = WIN32_FIND_DATAW{};
    } while (e.get<BOOL(__stdcall*)(HANDLE, WIN32_FIND_DATAW*)>("FsFindNextW")(find, &record));
    e.get<int(__stdcall*)(HANDLE)>("FsFindClose")(find);
    return 0;
  }
  if (op == "get")
    return e.get<int(__stdcall*)(WCHAR*, WCHAR*, int, host::RemoteInfo*)>("FsGetFileW")(a.data(), b.data(), 0, nullptr);
  if (op == "put") return e.get<int(__stdcall*)(WCHAR*, WCHAR*, int)>("FsPutFileW")(a.data(), b.data(), 0);
  if (op == "mv")
    return e.get<int(__stdcall*)(WCHAR*, WCHAR*, BOOL, BOOL, host::RemoteInfo*)>("FsRenMovFileW")(a.data(), b.data(),
                                                                                                 TRUE, FALSE, nullptr);
  if (op == "rm") return e.get<BOOL(__stdcall*)(WCHAR*)>("FsDeleteFileW")(a.data());
  return -1;
}

int narrowCall(const Exports& e, const std::string& op, const std::vector<std::string>& words) {
  auto a = buffer(ansi(words.size() > 1 ? words[1] : std::string()));
  auto b = buffer(ansi(words.size() > 2 ? words[2] : std::string()));
  if (op == "ls") {
    WIN32_FIND_DATAA record{};
    HANDLE find = e.get<HANDLE(__stdcall*)(char*, WIN32_FIND_DATAA*)>("FsFindFirst")(a.data(), &record);
    if (find == INVALID_HANDLE_VALUE) return static_cast<int>(GetLastError());
    do {
      std::printf("entry %s\n", fromAnsi(record.cFileName).c_str());
      record = WIN32_FIND_DATAA{};
    } while (e.get<BOOL(__stdcall*)(HANDLE, WIN32_FIND_DATAA*)>("FsFindNext")(find, &record));
    e.get<int(__stdcall*)(HANDLE)>("FsFindClose")(find);
    return 0;
  }
  if (op == "get")
    return e.get<int(__stdcall*)(char*, char*, int, host::RemoteInfo*)>("FsGetFile")(a.data(), b.data(), 0, nullptr);
  if (op == "put") return e.get<int(__stdcall*)(char*, char*, int)>("FsPutFile")(a.data(), b.data(), 0);
  if (op == "mv")
    return e.get<int(__stdcall*)(char*, char*, BOOL, BOOL, host::RemoteInfo*)>("FsRenMovFile")(a.data(), b.data(), TRUE,
                                                                                              FALSE, nullptr);
  if (op == "rm") return e.get<BOOL(__stdcall*)(char*)>("FsDeleteFile")(a.data());
  return -1;
}

}  // namespace

int main() {
  Exports e;
  e.module = LoadLibraryA("kestrel.wfx64");
  if (!e.module) {
    std::fprintf(stderr, "cannot load kestrel.wfx64: %lu\n", GetLastError());
    return 2;
  }
  // Both, as the file manager calls them when both are exported.
  e.get<int(__stdcall*)(int, host::ProgressCallback, host::LogCallback, host::RequestCallback)>("FsInit")(
      1, progressA, logA, requestA);
  e.get<int(__stdcall*)(int, host::ProgressCallbackW, host::LogCallbackW, host::RequestCallbackW)>("FsInitW")(
      1, progressW, logW, requestW);
  host::DefaultParams params{};
  params.size = sizeof params;
  params.pluginInterfaceVersionHi = 2;
  e.get<void(__stdcall*)(host::DefaultParams*)>("FsSetDefaultParams")(&params);
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> words;
    for (size_t start = 0;;) {
      const size_t tab = line.find('\t', start);
      words.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    std::string op = words[0];
    const bool narrow = !op.empty() && op.back() == '8';
    if (narrow) op.pop_back();
    const int result = narrow ? narrowCall(e, op, words) : wideCall(e, op, words);
    std::printf("result %d\n", result);
    std::fflush(stdout);
    std::fflush(stderr);
  }
  return 0;
}
