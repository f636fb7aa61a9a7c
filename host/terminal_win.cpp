// Windows: the console when there is one, standard input otherwise; Ctrl-C
// through the console's control handler.
#include "host/terminal.h"

#include <io.h>
#include <windows.h>
#include <shellapi.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

namespace terminal {
namespace {

// Windows runs the control handler on a thread of its own, so the count is changed with
// interlocked calls.
volatile LONG gInterrupts = 0;

// TRUE marks the event as handled, which keeps the default handler from ending the process; FALSE
// passes on close, logoff and shutdown events.
BOOL WINAPI onControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  // The increment returns the new count: 1 on the first press lets the program go on, 2 ends it
  // without running exit handlers.
  if (InterlockedIncrement(&gInterrupts) > 1) std::_Exit(130);
  return TRUE;
}

// GetConsoleMode succeeds only on a console handle, so a file or a pipe gives false.
bool isConsole(DWORD which) {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

std::wstring wide(const std::string& utf8) {
  if (utf8.empty()) return std::wstring();
  const int size = static_cast<int>(utf8.size());
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  if (length <= 0) return std::wstring();
  std::wstring text(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, &text[0], length);
  return text;
}

std::string utf8(const wchar_t* text, size_t size) {
  if (size == 0) return std::string();
  const int length = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(size), nullptr, 0, nullptr, nullptr);
  if (length <= 0) return std::string();
  std::string bytes(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(size), &bytes[0], length, nullptr, nullptr);
  return bytes;
}

// A console line read as UTF-16: the console's 8-bit input is its code page.
bool readConsoleLine(std::string& line) {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  std::wstring text;
  for (;;) {
    // One unit per call. A character beyond U+FFFF arrives as two surrogates, so the units are
    // collected and converted only once the line is whole.
    wchar_t unit = 0;
    DWORD read = 0;
    if (!ReadConsoleW(input, &unit, 1, &read, nullptr) || read == 0) {
      if (text.empty()) return false;
      break;
    }
    if (unit == L'\n') break;
    // Ctrl-Z at the start of a line ends the input, as it does for cmd.
    if (unit == 0x1A && text.empty()) return false;
    text += unit;
  }
  // The console ends a line with \r\n: for l, s, \r, \n the loop stops at \n and this leaves "ls".
  if (!text.empty() && text.back() == L'\r') text.pop_back();
  line = utf8(text.data(), text.size());
  return true;
}

}  // namespace

std::vector<std::string> arguments(int, char**) {
  std::vector<std::string> words;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide) return words;
  // Word 0 is the program. Each word is copied out here, as LocalFree below releases the array
  // together with its strings.
  for (int i = 1; i < count; ++i) words.push_back(utf8(wide[i], wcslen(wide[i])));
  LocalFree(wide);
  return words;
}

void print(std::FILE* stream, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  // The first vsnprintf, which only measures, uses up its va_list, so the second one needs a copy.
  va_list again;
  va_copy(again, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, arguments);
  va_end(arguments);
  std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  // The terminator lands on the string's own null, just past size(), hence the + 1.
  if (length > 0) std::vsnprintf(&text[0], text.size() + 1, format, again);
  va_end(again);
  const bool console = stream == stdout ? outputIsTerminal() : stream == stderr ? errorIsTerminal() : false;
  if (!console) {
    std::fwrite(text.data(), 1, text.size(), stream);
    return;
  }
  // WriteConsoleW goes past the stdio buffer, so text already waiting there must go out first to
  // keep the order.
  std::fflush(stream);
  const std::wstring units = wide(text);
  DWORD written = 0;
  WriteConsoleW(GetStdHandle(stream == stdout ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE), units.data(),
                static_cast<DWORD>(units.size()), &written, nullptr);
}

// Asked once, as on other systems: the streams stay where they are.
bool inputIsTerminal() {
  static const bool answer = isConsole(STD_INPUT_HANDLE);
  return answer;
}
bool errorIsTerminal() {
  static const bool answer = isConsole(STD_ERROR_HANDLE);
  return answer;
}
bool outputIsTerminal() {
  static const bool answer = isConsole(STD_OUTPUT_HANDLE);
  return answer;
}

bool readLine(std::string& line) {
  if (inputIsTerminal()) return readConsoleLine(line);
  if (!std::getline(std::cin, line)) return false;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

bool readSecret(std::string& line) {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD saved = 0;
  // This fails for a file or a pipe, where there is no echo to turn off.
  if (!GetConsoleMode(input, &saved)) return readLine(line);
  SetConsoleMode(input, saved & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
  const bool ok = readLine(line);
  SetConsoleMode(input, saved);
  std::fputc('\n', stderr);
  return ok;
}

void installInterruptHandler() { SetConsoleCtrlHandler(onControl, TRUE); }

bool interrupted() { return gInterrupts > 0; }
void clearInterrupt() { InterlockedExchange(&gInterrupts, 0); }

}  // namespace terminal
