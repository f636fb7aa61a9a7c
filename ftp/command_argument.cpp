/*
 * Checks a command argument for carriage return, line feed and zero byte, and reports a refusal
 * without repeating the argument's text.
 */
#include "ftp/command_argument.h"

#include "log/CLog.h"
#include "log/CTCLog.h"

bool argumentIsSafe(const char* command, const std::string& argument) {
  // The zero byte needs its own search, because the character set given as a C string ends at its
  // terminator.
  if (argument.find_first_of("\r\n", 0) == std::string::npos && argument.find('\0') == std::string::npos)
    return true;
  std::string text = std::string("CommandChannel: refused to send ") + command +
                     ": the argument holds a line break or a zero byte";
  getLog().log(text);
  logError(text);
  return false;
}
