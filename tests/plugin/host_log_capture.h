// Records what the plugin hands to the host's log callback.
#pragma once

#include <string>
#include <vector>

#include "log/CTCLog.h"

struct HostLogLine {
  int type;
  std::string text;
  bool operator==(const HostLogLine& other) const { return type == other.type && text == other.text; }
};

// An inline function's static is one object for the whole program, so all including files share
// these lines. They pile up until a test clears them.
inline std::vector<HostLogLine>& hostLogLines() {
  static std::vector<HostLogLine> lines;
  return lines;
}

// Copies the text; null is stored as an empty string.
inline void captureHostLog(int, int type, char* text) { hostLogLines().push_back({type, text ? text : ""}); }

inline bool hostLogHas(int type, const std::string& text) {
  for (const auto& line : hostLogLines())
    if (line.type == type && line.text == text) return true;
  return false;
}

// Unlike hostLogHas, ignores the type and accepts a partial match.
inline bool hostLogContains(const std::string& part) {
  for (const auto& line : hostLogLines())
    if (line.text.find(part) != std::string::npos) return true;
  return false;
}
