/*
 * Holds the one record shared by all callbacks, and joins path parts with a leading separator
 * each, no parts giving the root.
 */
#include "tests/e2e/loaded_plugin.h"

#include "platform/host_path.h"

namespace kestrel::e2e {

HostRecord& HostRecord::instance() {
  static HostRecord record;
  return record;
}

std::string hostPath(const std::vector<std::string>& parts) {
  if (parts.empty()) return host::kRootPath;
  std::string path;
  for (const std::string& part : parts) path += host::kPathSeparator + part;
  return path;
}

}  // namespace kestrel::e2e
