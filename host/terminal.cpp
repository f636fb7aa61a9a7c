/*
 * Reads lines and secrets from standard input, prints formatted text and counts Ctrl-C presses on
 * a POSIX system. The first press only raises a counter, which interrupted() shows to code that
 * polls it; clearInterrupt() makes the next press count as a first one again. readSecret turns
 * echo off around readLine.
 */
#include "host/terminal.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <iostream>

namespace terminal {
namespace {

volatile sig_atomic_t gInterrupts = 0;

void onInterrupt(int) {
  gInterrupts = gInterrupts + 1;
  // _exit may be called from a signal handler; exit, which flushes streams and runs exit handlers,
  // may not.
  if (gInterrupts > 1) _exit(130);
}

}  // namespace

std::vector<std::string> arguments(int argc, char** argv) {
  return std::vector<std::string>(argv + 1, argv + argc);
}

void print(std::FILE* stream, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::vfprintf(stream, format, arguments);
  va_end(arguments);
}

// Asked once: a run does not change where its streams go, and a long
// listing would otherwise spend a system call on every line it prints.
bool inputIsTerminal() {
  static const bool answer = isatty(STDIN_FILENO) == 1;
  return answer;
}
bool errorIsTerminal() {
  static const bool answer = isatty(STDERR_FILENO) == 1;
  return answer;
}
bool outputIsTerminal() {
  static const bool answer = isatty(STDOUT_FILENO) == 1;
  return answer;
}

bool readLine(std::string& line) {
  if (!std::getline(std::cin, line)) return false;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

bool readSecret(std::string& line) {
  if (!inputIsTerminal()) return readLine(line);
  termios saved;
  if (tcgetattr(STDIN_FILENO, &saved) != 0) return readLine(line);
  termios silent = saved;
  silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  // TCSAFLUSH also discards input typed before echo went off.
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent);
  const bool ok = readLine(line);
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
  // The user's Enter was not echoed, so the cursor is still on the prompt's line.
  std::fputc('\n', stderr);
  return ok;
}

void installInterruptHandler() {
  struct sigaction action {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
}

bool interrupted() { return gInterrupts > 0; }
void clearInterrupt() { gInterrupts = 0; }

}  // namespace terminal
