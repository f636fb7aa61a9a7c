// Text files the user may open on Windows (the connections file, the trust
// file) end their lines with CR LF there, as a file written in text mode
// would; a line that has its CR already keeps one.
#pragma once

#include <string>

namespace platform {

inline std::string withWindowsLineEnds(const std::string& content) {
  std::string out;
  out.reserve(content.size() + content.size() / 16);
  for (size_t i = 0; i < content.size(); ++i) {
    if (content[i] == '\n' && (i == 0 || content[i - 1] != '\r')) out += '\r';
    out += content[i];
  }
  return out;
}

}  // namespace platform
