// One find-data record as an `ls -l` line.
#pragma once

#include <cstdint>
#include <string>

#include "platform/host_abi.h"

namespace listing {

// "drwxr-xr-x" from the attributes and, where the attribute bit announces
// one, the Unix mode; "?" for unknown permission bits.
std::string modeText(const host::FindData& record);
// The full 64-bit size.
uint64_t size(const host::FindData& record);
// "YYYY-MM-DD HH:MM" in local time; "-" when no time is known.
std::string timeText(const host::FileTime& time);
// mode, size, time, name; the name as display::shown() makes it safe for a
// terminal or for other output.
std::string line(const host::FindData& record, bool toTerminal);
// The same with the name given apart (the record's own is not read).
std::string line(const host::FindData& record, const std::string& name, bool toTerminal);

}  // namespace listing
