// The name of the new file a download writes beside its target.
#pragma once

#include <string>

namespace local_file {

// "<folder>/<name>.kestrel-XXXXXXXX.part" beside `target`, different on
// every call and in every process. A name too long to take a suffix and
// stay below the system's 255 bytes per name leaves its own part out.
std::string newNameBeside(const std::string& target);

}  // namespace local_file
