// Where a "CWD" took the server, as the server's "PWD" names it, and how
// that place relates to the connection's base path.
#pragma once

#include <string>

namespace directory_resolution {

// The directory of a 257 reply's text ("\"/srv/a \"\"b\"\"\" is current"):
// the text between the first quote and its closing quote, a doubled quote
// standing for one. False when the text holds no quoted name.
bool parsePwdReply(const std::string& text, std::string& directory);

// True when `absolute` is `base` or lies below it; `relative` then receives
// the part below ("" for the base itself), without leading or trailing "/".
// Both are server paths as "PWD" names them; trailing "/" do not count.
bool relativeToBase(const std::string& base, const std::string& absolute, std::string& relative);

}  // namespace directory_resolution
