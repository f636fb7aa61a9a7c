// Where the two connection files live.
//
// Global: $TOTALCMD, else /etc/kestrel. Per user: $USERPROFILE, else
// $XDG_CONFIG_HOME/kestrel, else $HOME/.config/kestrel. (On Windows only the
// two variables count, as the host there sets them.)
#pragma once

#include <string>

namespace connection_file_locations {

constexpr const char* kFileName = "kestrel_connections.xml";
constexpr const char* kGlobalVariable = "TOTALCMD";
constexpr const char* kUserVariable = "USERPROFILE";

// A directory and where it came from, for the debug log.
struct Location {
  std::string directory;  // empty: no file of this kind
  bool fromVariable = false;
};

Location globalDirectory();
Location userDirectory();

// directory + separator + kFileName.
std::string filePath(const std::string& directory);

// Whether two paths name one file (the same text, or the same file on disk).
bool sameFile(const std::string& first, const std::string& second);

}  // namespace connection_file_locations
