#include "platform/private_folder.h"

#include <stdlib.h>

#include <filesystem>
#include <system_error>

namespace private_folder {

std::string create(const std::string& prefix) {
  std::error_code error;
  const std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
  if (error) return std::string();
  // mkdtemp makes the folder with mode 0700 and fails rather than use a name
  // that is taken.
  std::string pattern = (temporary / (prefix + "XXXXXX")).string();
  if (::mkdtemp(&pattern[0]) == nullptr) return std::string();
  return pattern;
}

void remove(const std::string& folder) {
  std::error_code ignored;
  if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
}

}  // namespace private_folder
