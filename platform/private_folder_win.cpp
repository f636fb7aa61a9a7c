#include "platform/private_folder.h"

#include <cerrno>
#include <filesystem>
#include <random>
#include <system_error>

namespace private_folder {

std::string create(const std::string& prefix) {
  std::error_code error;
  // The user's own temporary folder: a new folder in it inherits a list of
  // rights that lets only this user (and the system) in.
  const std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
  if (error) return std::string();
  std::random_device seed;
  std::mt19937_64 random(static_cast<uint64_t>(seed()) << 32 | seed());
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = prefix;
    for (int i = 0; i < 12; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
    const std::filesystem::path candidate = temporary / name;
    if (std::filesystem::create_directory(candidate, error)) return candidate.string();
    if (error) return std::string();
  }
  errno = EEXIST;
  return std::string();
}

void remove(const std::string& folder) {
  std::error_code ignored;
  if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
}

}  // namespace private_folder
