// The system's own words for a Windows error code (GetLastError()), without
// the line end the system puts after them.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// "Windows error <code>" when the system has no text for the code.
std::string windowsErrorText(uint32_t code);

}  // namespace platform
