/*
 * Splits a host path into a connection name and a remote path, using positions in the text alone.
 * connectionNameEnd marks where the name stops, connectionName cuts out what precedes it, and
 * toRemotePath takes the tail starting at that position. The other functions classify or trim a
 * path without asking a server.
 */
#include "plugin/host_path_scheme.h"

#include "platform/host_path.h"

namespace host_path_scheme {

size_t connectionNameEnd(const std::string& path) {
  if (path.size() <= 2) return path.size();
  // The name starts at index 1 and holds at least one character, so the search begins at 2:
  // "/A/dir" gives 2.
  size_t position = path.find(host::kPathSeparator, 2);
  return position == std::string::npos ? path.size() : position;
}

std::string connectionName(const std::string& path) {
  if (path.size() < 2) return std::string();
  return path.substr(1, connectionNameEnd(path) - 1);
}

std::string toRemotePath(const std::string& tail) {
  // substr(1) on an empty tail would throw, hence the test.
  std::string remote = tail.empty() ? tail : tail.substr(1);
  for (char& c : remote)
    if (c == host::kPathSeparator) c = '/';
  return remote;
}

std::string trimTrailingSlashes(const std::string& remote) {
  size_t end = remote.find_last_not_of('/');
  return end == std::string::npos ? std::string() : remote.substr(0, end + 1);
}

bool isRoot(const std::string& path) { return path.find_first_not_of(host::kPathSeparator) == std::string::npos; }

bool namesEntryAtRoot(const std::string& path, const std::string& entry) {
  return !isRoot(path) && path[0] == host::kPathSeparator && connectionName(path) == entry;
}

bool endsWithSeparator(const std::string& path) { return !path.empty() && path.back() == host::kPathSeparator; }

std::string withoutTrailingSeparators(const std::string& path) {
  const size_t end = path.find_last_not_of(host::kPathSeparator);
  return end == std::string::npos ? std::string(host::kRootPath) : path.substr(0, end + 1);
}

bool isChangeRootEntry(const std::string& remote) { return remote == kChangeRoot; }

bool isUnderChangeRoot(const std::string& remote) {
  const std::string entry = kChangeRoot;
  // The next character must be "/" or the end, so "<change Root>x" does not match.
  return remote.compare(0, entry.size(), entry) == 0 &&
         (remote.size() == entry.size() || remote[entry.size()] == '/');
}

}  // namespace host_path_scheme
