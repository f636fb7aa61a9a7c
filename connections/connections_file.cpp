#include "connections/connections_file.h"

#include <filesystem>
#include <system_error>

namespace connections_file {

bool sameFile(const std::string& first, const std::string& second) {
  namespace fs = std::filesystem;
  if (first.empty() || second.empty()) return false;
  std::error_code error;
  if (fs::equivalent(first, second, error)) return true;
  // equivalent() needs both to exist; before the first save compare the
  // paths with links and dot segments resolved as far as they exist.
  fs::path a = fs::weakly_canonical(first, error);
  if (error) return false;
  fs::path b = fs::weakly_canonical(second, error);
  return !error && a == b;
}

}  // namespace connections_file
