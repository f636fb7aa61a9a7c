// Helpers for whoever composes the two connection file paths.
#pragma once

#include <string>

namespace connections_file {

// True when both paths name the same file, also one that does not exist yet
// (two spellings of one directory, a symbolic link to the other file). Such a
// file must be loaded only once; saveConnections then writes it once with
// every record.
bool sameFile(const std::string& first, const std::string& second);

}  // namespace connections_file
