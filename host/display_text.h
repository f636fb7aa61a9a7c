// Text from the plugin (names from a server listing, log lines with server
// replies) shown safely: on a terminal a control character would recolour
// it, set its title or clear it, and invalid UTF-8 garbles what follows.
//
// On a terminal each control character (C0, DEL, C1) and each byte of
// invalid UTF-8 shows as "?", as `ls` does. Elsewhere (a file, a pipe) they
// are escaped as "\xHH" per byte and (except on Windows, where it separates
// every path) a backslash as "\\", so the output keeps one line per entry
// and can be read back exactly.
#pragma once

#include <string>

namespace display {

std::string forTerminal(const std::string& text);
std::string escaped(const std::string& text);
// One of the two, for a stream that is or is not a terminal. With
// keepLineBreaks, "\n" stays as it is (a question of several lines).
std::string shown(const std::string& text, bool terminal, bool keepLineBreaks = false);

}  // namespace display
