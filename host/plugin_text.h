// The host's own text is UTF-8 on every system (on Windows its arguments
// come from the wide command line). What the plugin's 8-bit exports take:
// the same bytes on Linux, the ANSI code page on Windows.
#pragma once

#include <string>

namespace plugin_text {

// Whether this host calls a plugin's wide exports when it has them: on
// Windows, where the 8-bit ones cannot carry every name. Linux keeps the
// 8-bit ones, which take a name's bytes exactly, valid UTF-8 or not.
bool preferWide();

// The 8-bit exports' form of a UTF-8 text; false when it cannot be written
// exactly (a character the code page does not hold).
bool toNarrow(const std::string& utf8, std::string& narrow);
// UTF-8 of a text in the 8-bit exports' form.
std::string fromNarrow(const std::string& narrow);

}  // namespace plugin_text
