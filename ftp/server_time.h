// The server's way of writing a file time (MDTM's reply, MFMT's argument):
// "YYYYMMDDHHMMSS" in UTC, optionally followed by ".fraction" (RFC 3659).
#pragma once

#include <cstdint>
#include <string>

namespace server_time {

// Reads the text of a 213 reply to MDTM into a host file time (100 ns units
// since 1601-01-01 UTC). False for anything that is not a valid time.
bool parse(const std::string& text, uint64_t& fileTime);

// A host file time as "YYYYMMDDHHMMSS" (seconds truncated); empty for a time
// before 1601 or after 9999.
std::string format(uint64_t fileTime);

}  // namespace server_time
