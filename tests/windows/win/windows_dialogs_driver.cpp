// Shows the plugin's two dialogs over a host window, as the file manager
// would, and checks how they sit on it: a certificate before the editor was
// opened (no owner), the editor from the host window, then a certificate of
// a new session (owned by that window). Run inside a Wine virtual desktop by
// tests/windows/windows_dialogs_test.cpp, which reads the results.
//
//   windows_dialogs_driver OUTPUT_DIR
//
// The plugin finds its connection files through USERPROFILE and TOTALCMD;
// the user file names connections "T" and "U" to a TLS server holding hello.txt.
// Writes OUTPUT_DIR\editor.bmp, OUTPUT_DIR\certificate.bmp (the whole
// desktop while each dialog is up) and OUTPUT_DIR\result.txt: one line
// "ok NAME" or "FAIL NAME: why" per check, then "done".
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/host_abi.h"

namespace {

std::string gOutput;
std::vector<std::string> gResults;
HWND gHost = nullptr;

void check(const std::string& name, bool ok, const std::string& why = "") {
  gResults.push_back(ok ? "ok " + name : "FAIL " + name + ": " + why);
}

void writeResults() {
  std::ofstream out(gOutput + "\\result.txt", std::ios::binary);
  for (const std::string& line : gResults) out << line << "\n";
  out << "done\n";
}

// The whole desktop as a 24-bit BMP.
bool screenshot(const std::string& path) {
  const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, width, height, screen, 0, 0, SRCCOPY);
  SelectObject(memory, old);

  BITMAPINFOHEADER info{};
  info.biSize = sizeof info;
  info.biWidth = width;
  info.biHeight = height;
  info.biPlanes = 1;
  info.biBitCount = 24;
  info.biCompression = BI_RGB;
  const DWORD rowBytes = ((width * 3 + 3) / 4) * 4;
  std::vector<char> pixels(rowBytes * height);
  const int rows = GetDIBits(memory, bitmap, 0, height, pixels.data(), reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  if (rows != height) return false;

  BITMAPFILEHEADER file{};
  file.bfType = 0x4D42;
  file.bfOffBits = sizeof file + sizeof info;
  file.bfSize = file.bfOffBits + static_cast<DWORD>(pixels.size());
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(&file), sizeof file);
  out.write(reinterpret_cast<const char*>(&info), sizeof info);
  out.write(pixels.data(), static_cast<std::streamsize>(pixels.size()));
  return static_cast<bool>(out);
}

HWND waitForWindow(const char* title, int seconds) {
  for (int i = 0; i < seconds * 10; ++i) {
    HWND window = FindWindowA(nullptr, title);
    if (window && IsWindowVisible(window)) return window;
    Sleep(100);
  }
  return nullptr;
}

struct ButtonSearch {
  const char* text;
  HWND found;
};

BOOL CALLBACK matchButton(HWND child, LPARAM data) {
  auto* search = reinterpret_cast<ButtonSearch*>(data);
  char text[64] = {};
  GetWindowTextA(child, text, sizeof text);
  if (std::string(text) == search->text) {
    search->found = child;
    return FALSE;
  }
  return TRUE;
}

// Waits for the dialog, checks that it sits on the host window, which takes
// no input meanwhile, photographs the desktop and presses the button.
// With onHost false the dialog must have no owner and leave the host window
// usable (no host window was handed over yet). An empty shot takes none.
void answerDialog(const char* title, const char* button, const std::string& shot, bool onHost) {
  const std::string prefix = std::string(title) + (onHost ? "" : " (before the editor)");
  HWND dialog = waitForWindow(title, 30);
  check(prefix + " shown", dialog != nullptr, "no such window within 30 s");
  if (dialog) {
    HWND owner = GetWindow(dialog, GW_OWNER);
    if (onHost) {
      check(prefix + " owned by the host window", owner == gHost, "owner is another window");
      check(prefix + " disables the host window", !IsWindowEnabled(gHost), "the host window is enabled");
    } else {
      check(prefix + " has no owner", owner == nullptr, "owned by a window");
      check(prefix + " leaves the host window enabled", IsWindowEnabled(gHost) != 0, "the host window is disabled");
    }
    Sleep(1500);  // let it paint
    if (!shot.empty())
      check(prefix + " screenshot", screenshot(gOutput + "\\" + shot), "cannot capture the screen");
    ButtonSearch search{button, nullptr};
    EnumChildWindows(dialog, matchButton, reinterpret_cast<LPARAM>(&search));
    check(std::string(title) + " has " + button, search.found != nullptr, "button not found");
    if (search.found) PostMessageA(search.found, BM_CLICK, 0, 0);
    else PostMessageA(dialog, WM_CLOSE, 0, 0);
  }
}

LRESULT CALLBACK hostProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_PAINT) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    const char text[] = "Kestrel test host window";
    TextOutA(dc, 20, 20, text, sizeof text - 1);
    EndPaint(window, &paint);
    return 0;
  }
  return DefWindowProcA(window, message, w, l);
}

void __stdcall logLine(int, int type, char* text) { std::fprintf(stderr, "[%d] %s\n", type, text ? text : ""); }
int __stdcall progress(int, char*, char*, int) { return 0; }
int __stdcall request(int, int, char*, char*, char*, int) { return 0; }

template <typename F>
F get(HMODULE module, const char* name) {
  return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  gOutput = argv[1];
  // Wine's explorer /desktop hands the program its arguments with their quotes.
  if (gOutput.size() >= 2 && gOutput.front() == '"' && gOutput.back() == '"') gOutput = gOutput.substr(1, gOutput.size() - 2);

  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = hostProc;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  windowClass.lpszClassName = "KestrelTestHost";
  windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
  RegisterClassA(&windowClass);
  gHost = CreateWindowExA(0, "KestrelTestHost", "Kestrel test host", WS_OVERLAPPEDWINDOW, 20, 20, 900, 650, nullptr,
                          nullptr, windowClass.hInstance, nullptr);
  ShowWindow(gHost, SW_SHOW);
  UpdateWindow(gHost);

  HMODULE plugin = LoadLibraryA("kestrel.wfx64");
  check("plugin loads", plugin != nullptr, "LoadLibrary failed");
  if (!plugin) {
    writeResults();
    return 1;
  }
  get<int(__stdcall*)(int, host::ProgressCallback, host::LogCallback, host::RequestCallback)>(plugin, "FsInit")(
      0, progress, logLine, request);
  host::DefaultParams params{};
  params.size = sizeof params;
  get<void(__stdcall*)(host::DefaultParams*)>(plugin, "FsSetDefaultParams")(&params);

  using FindFirst = HANDLE(__stdcall*)(char*, WIN32_FIND_DATAA*);
  using FindNext = BOOL(__stdcall*)(HANDLE, WIN32_FIND_DATAA*);
  auto listsHello = [&](const char* connection) {
    std::string text = std::string("\\") + connection + "\\";
    char* path = &text[0];
    WIN32_FIND_DATAA record{};
    HANDLE handle = get<FindFirst>(plugin, "FsFindFirst")(path, &record);
    bool sawHello = false;
    if (handle == INVALID_HANDLE_VALUE) return false;
    do {
      if (std::string(record.cFileName) == "hello.txt") sawHello = true;
    } while (get<FindNext>(plugin, "FsFindNext")(handle, &record));
    get<int(__stdcall*)(HANDLE)>(plugin, "FsFindClose")(handle);
    return sawHello;
  };

  // A certificate before the host ever handed over its window: no owner.
  {
    std::thread watcher(answerDialog, "Server certificate details", "&Accept", "", false);
    const bool listed = listsHello("T");
    watcher.join();
    check("listing after Accept (before the editor)", listed, "hello.txt not listed");
    char root[] = "\\T\\";
    get<BOOL(__stdcall*)(char*)>(plugin, "FsDisconnect")(root);
  }

  // The editor, opened from the host window and left with Save.
  {
    std::thread watcher(answerDialog, "Connections", "&Save", "editor.bmp", true);
    char name[MAX_PATH] = "\\Connections";
    char verb[] = "open";
    int result = get<int(__stdcall*)(HWND, char*, char*)>(plugin, "FsExecuteFile")(gHost, name, verb);
    watcher.join();
    check("editor result", result == host::kExecSymlink, "FsExecuteFile gave " + std::to_string(result));
    check("host window enabled after the editor", IsWindowEnabled(gHost) != 0, "still disabled");
  }

  // A new session's certificate, now over the window the editor used (the
  // other connection: the first one's certificate was accepted already).
  {
    std::thread watcher(answerDialog, "Server certificate details", "&Accept", "certificate.bmp", true);
    const bool listed = listsHello("U");
    watcher.join();
    check("listing after Accept", listed, "hello.txt not listed");
    check("host window enabled after the certificate", IsWindowEnabled(gHost) != 0, "still disabled");
  }

  writeResults();
  DestroyWindow(gHost);
  return 0;
}
