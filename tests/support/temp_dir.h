// A fresh folder for one test (or one suite), removed with everything in it
// when the object goes.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace kestrel::test {

class TempDir {
 public:
  // TMPDIR (or /tmp)/PREFIX-XXXXXX, with `mode` (0755 when processes of
  // another user, such as a server's sessions, must reach into it). Throws
  // std::runtime_error when it cannot be made.
  explicit TempDir(const std::string& prefix = "kestrel-test", mode_t mode = 0700) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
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
  void write(const std::string& name, const std::string& content) const {
    std::filesystem::create_directories(std::filesystem::path(file(name)).parent_path());
    std::ofstream(file(name)) << content;
  }

 private:
  std::string mPath;
};

}  // namespace kestrel::test
