#include "tests/support/port_block.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>
#include <string>

namespace kestrel::test {
namespace {

constexpr uint16_t kRangeStart = 20000;
constexpr uint16_t kBlockCount = 600;  // up to 29600, below 32768
const char* const kLockDir = "/tmp/kestrel-ftp-ports";

// Whether a server could bind the port now. The servers set SO_REUSEADDR,
// so ports in TIME_WAIT count as free, as they will for them.
bool portFree(uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool free = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return free;
}

}  // namespace

PortBlock::PortBlock() {
  mkdir(kLockDir, 0777);
  chmod(kLockDir, 0777);
  // Start somewhere different in each process and for each block, so a block
  // just released (ports possibly in TIME_WAIT) is the last to be reused.
  static std::atomic<unsigned> counter{0};
  unsigned start = (static_cast<unsigned>(getpid()) * 7919u + counter.fetch_add(1) * 13u) % kBlockCount;
  for (unsigned i = 0; i < kBlockCount; ++i) {
    unsigned block = (start + i) % kBlockCount;
    std::string lockPath = std::string(kLockDir) + "/block-" + std::to_string(block);
    int fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) continue;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      close(fd);
      continue;
    }
    uint16_t first = static_cast<uint16_t>(kRangeStart + block * kSize);
    bool allFree = true;
    for (uint16_t p = first; p < first + kSize && allFree; ++p) allFree = portFree(p);
    if (!allFree) {
      close(fd);
      continue;
    }
    mFirst = first;
    mLockFd = fd;
    return;
  }
  throw std::runtime_error("no free block of loopback ports for an FTP server");
}

PortBlock::~PortBlock() {
  if (mLockFd >= 0) close(mLockFd);
}

}  // namespace kestrel::test
