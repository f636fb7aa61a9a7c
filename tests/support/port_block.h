// Reserves a run of consecutive TCP ports on 127.0.0.1 for one server: the
// first is the control port, the rest its passive range. Test processes that
// run side by side (ctest -j) coordinate through lock files in /tmp, so two
// servers never get the same ports; the range lies below the kernel's
// ephemeral ports, so clients' outgoing connections do not take them either.
#pragma once

#include <cstdint>

namespace kestrel::test {

class PortBlock {
 public:
  static constexpr uint16_t kSize = 16;

  // Finds a block whose ports are all free and locks it. Throws
  // std::runtime_error when none is.
  PortBlock();
  // Releases the lock (the ports may then go to another server).
  ~PortBlock();
  PortBlock(const PortBlock&) = delete;
  PortBlock& operator=(const PortBlock&) = delete;

  uint16_t first() const { return mFirst; }
  uint16_t last() const { return static_cast<uint16_t>(mFirst + kSize - 1); }

 private:
  uint16_t mFirst = 0;
  int mLockFd = -1;
};

}  // namespace kestrel::test
