/*
 * Prepares the folder, key files and input files the fuzz targets work with. The first
 * scratchDir() call builds a static object, which makes a uniquely named folder and fills it
 * through makeKeyedDir(); later calls return the same path. Any failure on the way aborts the
 * process.
 */
#include "fuzz/fuzz_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace fuzz {
namespace {

void writeKey(const std::string& path, mode_t mode) {
  writeFile(path, kKeyHex, sizeof(kKeyHex) - 1);
  // open() applies its mode only to a new file and under the umask, so chmod() sets the exact
  // mode.
  FUZZ_CHECK(::chmod(path.c_str(), mode) == 0);
}

std::string makeScratchDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/kestrel-fuzz.XXXXXX";
  FUZZ_CHECK(::mkdtemp(&pattern[0]) != nullptr);
  makeKeyedDir(pattern);
  return pattern;
}

struct ScratchDir {
  std::string path = makeScratchDir();
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

}  // namespace

void makeKeyedDir(const std::string& path) {
  // The scratch folder already exists here, made by mkdtemp().
  FUZZ_CHECK(::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST);
  writeKey(path + "/kestrel_user.key", 0600);
  writeKey(path + "/kestrel_global.key", 0644);
}

const std::string& scratchDir() {
  static ScratchDir dir;
  return dir.path;
}

void writeFile(const std::string& path, const void* data, size_t size) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  FUZZ_CHECK(fd >= 0);
  const char* bytes = static_cast<const char*>(data);
  // write() may take fewer bytes than asked, so the loop goes on with the rest.
  while (size > 0) {
    ssize_t written = ::write(fd, bytes, size);
    FUZZ_CHECK(written > 0);
    bytes += written;
    size -= static_cast<size_t>(written);
  }
  FUZZ_CHECK(::close(fd) == 0);
}

}  // namespace fuzz
