#include "plugin/CLookup.h"

#include <cstddef>
#include <cstring>

namespace {
host::FileTime toFileTime(uint64_t value) {
  host::FileTime time;
  time.dwLowDateTime = static_cast<uint32_t>(value & 0xFFFFFFFFu);
  time.dwHighDateTime = static_cast<uint32_t>(value >> 32);
  return time;
}
}  // namespace

void CLookup::fillFindData(host::FindData& record) {
  // Everything but the name buffer is cleared: the name buffer is 4 KiB on
  // Linux, and clearing it for every entry of a big folder would outweigh
  // the walk itself. The host reads the name up to its terminator.
  std::memset(&record, 0, offsetof(host::FindData, cFileName));
  std::memset(record.cAlternateFileName, 0, sizeof record.cAlternateFileName);
  const std::string& name = getName();
  const size_t length = name.size() < size_t(host::kMaxPath - 1) ? name.size() : size_t(host::kMaxPath - 1);
  std::memcpy(record.cFileName, name.data(), length);
  record.cFileName[length] = '\0';
  record.dwFileAttributes = getAttributes();
  record.dwReserved0 = getUnixMode();
  // The host reads both halves: a 5 GB file must not show as 705 MB.
  const uint64_t size = getSize();
  record.nFileSizeHigh = static_cast<uint32_t>(size >> 32);
  record.nFileSizeLow = static_cast<uint32_t>(size & 0xFFFFFFFFu);
  record.ftLastWriteTime = toFileTime(getLastWriteTime());
}
