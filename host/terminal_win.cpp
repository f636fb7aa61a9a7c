// Windows: the console when there is one, standard input otherwise; Ctrl-C
// through the console's control handler.
#include "host/terminal.h"

#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace terminal {
namespace {

volatile LONG gInterrupts = 0;

BOOL WINAPI onControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  if (InterlockedIncrement(&gInterrupts) > 1) std::_Exit(130);
  return TRUE;
}

bool isConsole(DWORD which) {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

}  // namespace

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
  if (!std::getline(std::cin, line)) return false;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

bool readSecret(std::string& line) {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD saved = 0;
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
