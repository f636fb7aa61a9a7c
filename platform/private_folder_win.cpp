#include "platform/private_folder.h"

#include <cerrno>
#include <filesystem>
#include <random>
#include <system_error>

#include "platform/host_text.h"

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
    if (std::filesystem::create_directory(candidate, error)) {
      // In the call's 8-bit text: a folder that text cannot name is not used.
      std::string path;
      if (host_text::fromUtf16(candidate.u16string().c_str(), path)) return path;
      std::filesystem::remove(candidate, error);
      errno = EINVAL;
      return std::string();
    }
    if (error) return std::string();
  }
  errno = EEXIST;
  return std::string();
}

void remove(const std::string& folder) {
  std::error_code ignored;
  if (folder.empty()) return;
  const std::u16string wide = host_text::toUtf16(folder);
  if (!wide.empty()) std::filesystem::remove_all(std::filesystem::path(std::wstring(wide.begin(), wide.end())), ignored);
}

}  // namespace private_folder
