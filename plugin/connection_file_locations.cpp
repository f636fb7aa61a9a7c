/*
 * Finds the global and per-user directories from environment variables, read afresh on each call,
 * and builds and compares the file paths made from them.
 */
#include "plugin/connection_file_locations.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/host_path.h"

namespace connection_file_locations {
namespace {

// An unset variable and one set to nothing both give "", so either one leads to the fallback.
std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

}  // namespace

Location globalDirectory() {
  Location location;
  location.directory = variable(kGlobalVariable);
  location.fromVariable = !location.directory.empty();
#if !defined(_WIN32)
  if (location.directory.empty()) location.directory = "/etc/kestrel";
#endif
  return location;
}

Location userDirectory() {
  Location location;
  location.directory = variable(kUserVariable);
  location.fromVariable = !location.directory.empty();
#if !defined(_WIN32)
  if (location.directory.empty()) {
    const std::string xdg = variable("XDG_CONFIG_HOME");
    const std::string home = variable("HOME");
    if (!xdg.empty())
      location.directory = xdg + "/kestrel";
    else if (!home.empty())
      location.directory = home + "/.config/kestrel";
  }
#endif
  return location;
}

// An empty directory gives the bare file name, which is relative to the working directory, so
// check for empty before calling.
std::string filePath(const std::string& directory) {
  std::string path = directory;
  if (!path.empty() && path.back() != host::kPathSeparator) path += host::kPathSeparator;
  return path + kFileName;
}

bool sameFile(const std::string& first, const std::string& second) {
  if (first.empty() || second.empty()) return false;
  // Equal text matches even when the file does not exist yet; the disk comparison below would fail
  // there and answer false.
  if (first == second) return true;
  std::error_code error;
  return std::filesystem::equivalent(first, second, error) && !error;
}

}  // namespace connection_file_locations
