// A fresh folder for one test (or one suite), under GoogleTest's TempDir(),
// removed with everything in it when the object goes.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestrel::test {

class TempDir {
 public:
  // TempDir()/PREFIX-XXXXXX, with `mode` (0755 when processes of
  // another user, such as a server's sessions, must reach into it). Throws
  // std::runtime_error when it cannot be made.
  explicit TempDir(const std::string& prefix = "kestrel-test", mode_t mode = 0700) {
    std::string pattern = (std::filesystem::path(::testing::TempDir()) / (prefix + "-XXXXXX")).string();
    if (!mkdtemp(&pattern[0])) throw std::runtime_error("cannot make a folder like " + pattern);
    mPath = pattern;
    chmod(mPath.c_str(), mode);
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(mPath, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return mPath; }
  std::string file(const std::string& name) const { return mPath + "/" + name; }
  // Every entry of the folder, sorted.
  std::vector<std::string> names() const {
    std::vector<std::string> found;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(mPath, ignored))
      found.push_back(entry.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
  }
  void write(const std::string& name, const std::string& content) const {
    std::filesystem::create_directories(std::filesystem::path(file(name)).parent_path());
    std::ofstream(file(name)) << content;
  }

 private:
  std::string mPath;
};

}  // namespace kestrel::test
