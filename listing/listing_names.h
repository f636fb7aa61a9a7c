// Which listed names an entry may carry to the host, shared by the parsers
// of LIST and MLSD listings.
#pragma once

#include <cstddef>
#include <string>

namespace listing_names {

// ".", "..", an empty name, or one holding "/" or a zero byte (and "\" on
// Windows): once the host makes a local path of it, it could lead out of
// the listed folder.
bool leadsOutOfFolder(const char* name, size_t length);

// Why a listed name is refused, or nullptr when it may be shown: it leads
// out of the folder; a CR means the server's line was cut; a name longer
// than the host's name buffer would be cut by the host, and names that
// differ only after the cut would collide.
const char* refusalOf(const std::string& name);

// A name for a log line: zero bytes and CRs shown as escapes, at most
// `limit` bytes and never cut inside a UTF-8 character.
std::string printable(const char* text, size_t length, size_t limit = 80);
inline std::string printable(const std::string& text) { return printable(text.data(), text.size()); }

}  // namespace listing_names
