// Which listed names an entry may carry to the host.
#pragma once

#include <string>

namespace listing_names {

// Why a listed name is refused, or nullptr when it may be shown: ".", "..",
// names holding "/" or a zero byte (and "\" on Windows) could lead out of
// the listed folder once the host makes a local path of them; a CR means the
// server's line was cut; a name longer than the host's name buffer would be
// cut by the host, and names that differ only after the cut would collide.
const char* refusalOf(const std::string& name);

// The name with bytes that would garble a log line shown as escapes.
std::string printable(const std::string& name);

}  // namespace listing_names
