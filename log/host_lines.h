// How a log text becomes the lines the host's log window shows: the window
// shows one line per message and a line end as a box glyph, and its text
// buffer holds 259 bytes.
#pragma once

#include <string>
#include <vector>

namespace host_lines {

// The text's lines without their line ends (CR, LF or both), empty lines
// left out: a server reply of three lines becomes three messages. A text
// without any line end is one line, even when empty.
std::vector<std::string> split(const std::string& text);

// The line itself when it fits in `limit` bytes; otherwise its start, "..."
// and its last bytes, so that what a message says at its end (": the listing
// failed") survives a long path in its middle. Neither cut splits a UTF-8
// character.
std::string fit(const std::string& line, size_t limit);

}  // namespace host_lines
