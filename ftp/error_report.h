// The lines the control channel writes when something fails.
#pragma once

#include <string>

#include "log/CLog.h"
#include "log/CTCLog.h"

namespace error_report {

// A message the user must see: the log window and the host's error line.
inline void reportError(const std::string& text) {
  getLog().log(text);
  logError(text);
}

// A reply as the server sent it: "550 No such file".
inline std::string replyLine(int code, const std::string& text) { return std::to_string(code) + " " + text; }

}  // namespace error_report
