/*
 * Keeps recent folder listings in a deque, newest first, and answers questions about single paths
 * from them. A path is split into folder and name, the folder is searched in the deque and the
 * name in that folder's index, which the first question builds. One mutex covers the deque and the
 * indexes.
 */
#include "plugin/ListedEntries.h"

#include <algorithm>

#include "platform/host_path.h"
#include "plugin/host_path_scheme.h"

void ListedEntries::remember(const std::string& folder, SharedDirEntryList entries, const std::string& command) {
  std::lock_guard<std::mutex> hold(mLock);
  // An older listing of the same folder goes first, so a path occurs at most once and find() can
  // stop at the first match.
  mFolders.erase(std::remove_if(mFolders.begin(), mFolders.end(), [&](const Folder& f) { return f.path == folder; }),
                 mFolders.end());
  Folder added;
  added.path = folder;
  added.entries = std::move(entries);
  added.command = command;
  mFolders.push_front(std::move(added));
  if (mFolders.size() > kFolders) mFolders.pop_back();
}

bool ListedEntries::find(const std::string& path, Found& found) const {
  const std::string trimmed = host_path_scheme::withoutTrailingSeparators(path);
  const size_t cut = trimmed.find_last_of(host::kPathSeparator);
  if (cut == std::string::npos || cut + 1 >= trimmed.size()) return false;
  // With "/" as separator, "/srv/a.txt" gives "/srv" and "a.txt"; for "/srv" the cut is 0, and the
  // folder is kept as "/" instead of becoming empty.
  const std::string folder = cut == 0 ? trimmed.substr(0, 1) : trimmed.substr(0, cut);
  const std::string name = trimmed.substr(cut + 1);
  std::lock_guard<std::mutex> hold(mLock);
  for (Folder& f : mFolders) {
    if (f.path != folder) continue;
    if (!f.indexed) {
      // The first of two entries of one name (a server may send both) wins, as in the panel.
      for (const DirEntry& entry : *f.entries) f.byName.emplace(entry.mName, &entry);
      f.indexed = true;
    }
    const auto hit = f.byName.find(name);
    if (hit == f.byName.end()) return false;
    found.entry = *hit->second;
    found.command = f.command;
    return true;
  }
  return false;
}

void ListedEntries::forgetUnder(const std::string& path) {
  std::lock_guard<std::mutex> hold(mLock);
  mFolders.erase(std::remove_if(mFolders.begin(), mFolders.end(),
                                [&](const Folder& f) {
                                  // The separator test keeps "/srv2" when "/srv" is forgotten.
                                  return f.path == path ||
                                         (f.path.size() > path.size() && f.path.compare(0, path.size(), path) == 0 &&
                                          f.path[path.size()] == host::kPathSeparator);
                                }),
                 mFolders.end());
}
