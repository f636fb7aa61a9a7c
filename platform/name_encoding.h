// File names between a server that speaks UTF-8 and the host's 8-bit
// interface. On Windows the host's names in an 8-bit call are in the ANSI
// code page; in a wide call, and on other systems, the host takes UTF-8, and
// both functions copy a valid name unchanged.
#pragma once

#include <string>

namespace name_encoding {

// The server's UTF-8 name as the host shows it. False when the code page
// cannot hold every character (or the name is not valid UTF-8): each such
// character is then "?" in `host`, which therefore names no file on the
// server.
bool utf8ToHost(const std::string& utf8, std::string& host);

// The host's name as the server expects it; always exact.
std::string hostToUtf8(const std::string& host);

}  // namespace name_encoding
