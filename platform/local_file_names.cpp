/*
 * Builds a file name in the target's own folder from the target's name and a suffix mixed from the
 * clock, a per-process seed and a call counter. Nothing here looks at the disk, so the caller must
 * still create the file exclusively and retry on a clash.
 */
#include "platform/local_file_names.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <random>

namespace local_file {
namespace {

// The added part takes 9 + 8 + 5 = 22 bytes, so a kept name ends at 222 bytes at most.
constexpr size_t kMaxNameKept = 200;

#if defined(_WIN32)
constexpr const char* kSeparators = "\\/";
#else
constexpr const char* kSeparators = "/";
#endif

std::string uniqueSuffix() {
  static std::atomic<uint64_t> counter{0};
  // Tells two processes apart as the counter tells two calls.
  static const uint64_t processSeed = (static_cast<uint64_t>(std::random_device()()) << 32) ^ std::random_device()();
  static const char kDigits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  uint64_t seed = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^ processSeed ^
                  (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull);
  std::string suffix;
  for (int i = 0; i < 8; ++i) {
    suffix += kDigits[seed % 36];
    seed /= 36;
  }
  return suffix;
}

}  // namespace

std::string newNameBeside(const std::string& target) {
  const size_t slash = target.find_last_of(kSeparators);
  const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  // A longer name is dropped whole, as cutting it could split a multi-byte character.
  const std::string kept = name.size() > kMaxNameKept ? std::string() : name;
  return folder + kept + ".kestrel-" + uniqueSuffix() + ".part";
}

}  // namespace local_file
