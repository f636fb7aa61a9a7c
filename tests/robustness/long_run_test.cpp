// Many operations through the exports against one real server: listings,
// small downloads and uploads, with a disconnect (and so a reconnect) every
// hundred operations. Memory and descriptors must stay flat: resident memory
// grows by less than 5 MiB between operation 1,000 and the last, and the
// process ends with the descriptors it had after the first.
//
// KESTREL_LONG_RUN_OPS sets the number of operations (default 10,000; under
// AddressSanitizer 2,000, and its quarantine makes the memory figure
// meaningless there, so only descriptors are checked).
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "tests/robustness/resident_memory.h"
#include "tests/robustness/test_host.h"
#include "tests/robustness/test_profile.h"
#include "tests/support/real_ftp_server.h"

#if defined(__SANITIZE_ADDRESS__)
#define KESTREL_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KESTREL_UNDER_ASAN 1
#endif
#endif

namespace kestrel::robust {
namespace {

#if defined(KESTREL_UNDER_ASAN)
constexpr bool kUnderAsan = true;
constexpr int kDefaultOps = 2000;
#else
constexpr bool kUnderAsan = false;
constexpr int kDefaultOps = 10000;
#endif

// Each open descriptor with the identity of what it refers to (device and
// inode, which stay the same when a runner renames or removes its file).
std::string describeDescriptors() {
  std::string text;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    const int own = ::dirfd(dir);
    while (dirent* entry = ::readdir(dir)) {
      if (entry->d_name[0] == '.') continue;
      const int fd = std::atoi(entry->d_name);
      struct stat info;
      if (fd == own || ::fstat(fd, &info) != 0) continue;
      text += std::to_string(fd) + " -> " + std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino) + "\n";
    }
    ::closedir(dir);
  }
  return text;
}

int openDescriptors() {
  int count = 0;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (dirent* entry = ::readdir(dir)) count += entry->d_name[0] != '.';
    ::closedir(dir);
  }
  return count - 1;  // the directory stream's own
}

// Over TLS each operation costs two handshakes; its default run is shorter
// so that the suite stays near a minute.
int operationCount(bool tls) {
  const char* value = std::getenv("KESTREL_LONG_RUN_OPS");
  const int n = value ? std::atoi(value) : 0;
  if (n > 0) return n;
  return tls ? kDefaultOps / 5 : kDefaultOps;
}

class LongRun : public ::testing::TestWithParam<ConnectionType> {};

TEST_P(LongRun, MemoryAndDescriptorsStayFlat) {
  const bool tls = GetParam() != NONE;
  test::RealFtpServerOptions options;
  options.kind = test::FtpServerKind::Vsftpd;
  options.security = tls ? test::FtpSecurity::ExplicitTlsSecureData : test::FtpSecurity::Plain;
  test::RealFtpServer server(options);
  server.putFile("dir/small.txt", patterned(3000));
  server.putFile("dir/other.txt", "other");
  TestProfile profile({{"A", server.port(), GetParam(), server.user(), server.password()}});
  writeFile(profile.local("up.bin"), patterned(2000));

  TestHost host(KESTREL_BINARY_DIR "/kestrel.wfx");
  ASSERT_TRUE(host.loaded()) << host.error();
  host.start();
  const int descriptorsAtLoad = openDescriptors();
  // The first operation creates what lives as long as the plugin (ACE's
  // reactor and its notification socket pair); counting starts after it.
  ASSERT_TRUE(host.list("/A/dir").ok) << host.dump();
  host.disconnect("/A");
  const int descriptorsBefore = openDescriptors();
  const std::string descriptorsBeforeText = describeDescriptors();

  const int total = operationCount(tls);
  long residentAt1000 = 0;
  int failures = 0;
  const double start = nowSeconds();
  for (int op = 1; op <= total; ++op) {
    bool ok = false;
    switch (op % 3) {
      case 0: ok = host.list("/A/dir").names.size() >= 2; break;
      case 1: ok = host.get("/A/dir/small.txt", profile.local("small.txt"), 1) == host::kFileOk; break;
      case 2: ok = host.put(profile.local("up.bin"), "/A/dir/up.bin", 1) == host::kFileOk; break;
    }
    if (!ok && ++failures <= 3) ADD_FAILURE() << "operation " << op << " failed\n" << host.dump();
    if (op % 100 == 0) host.disconnect("/A");
    // The host's log would grow with every operation; it is not ours to keep.
    if (op % 50 == 0) host.clear();
    if (op == std::min(1000, total)) residentAt1000 = residentKiB();
  }
  const double took = nowSeconds() - start;
  host.disconnect("/A");
  const long residentAtEnd = residentKiB();
  const int descriptorsAfter = openDescriptors();

  std::printf("  %d operations in %.1f s; resident %ld KiB at 1000, %ld KiB at the end (%+ld KiB); "
              "descriptors %d at load, %d after the first operation, %d at the end\n",
              total, took, residentAt1000, residentAtEnd, residentAtEnd - residentAt1000, descriptorsAtLoad,
              descriptorsBefore, descriptorsAfter);
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(readFile(profile.local("small.txt")), patterned(3000));
  EXPECT_EQ(describeDescriptors(), descriptorsBeforeText);
  if (!kUnderAsan) {
    EXPECT_LT(residentAtEnd - residentAt1000, 5 * 1024);
  }
}

INSTANTIATE_TEST_SUITE_P(Vsftpd, LongRun, ::testing::Values(NONE, AUTH_TLS_SECURE),
                         [](const ::testing::TestParamInfo<ConnectionType>& info) {
                           return std::string(info.param == NONE ? "plain" : "tls");
                         });

}  // namespace
}  // namespace kestrel::robust
