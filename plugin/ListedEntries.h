// The last listings of the folders the host showed, with the command that
// made each: what the content fields and the download times are taken from,
// so that neither costs a server round trip per file. Any thread may list
// and ask.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "base/DirEntry.h"

class ListedEntries {
 public:
  struct Found {
    DirEntry entry;
    std::string command;  // "MLSD", "LIST", "LIST -a"
  };

  // `folder` is the host path of the listed folder, without a trailing
  // separator. The list is not changed afterwards.
  void remember(const std::string& folder, SharedDirEntryList entries, const std::string& command);
  // The entry the host path names, from the last listing of its folder.
  bool find(const std::string& path, Found& found) const;
  // Every folder at or below the host path (its meaning changed).
  void forgetUnder(const std::string& path);

 private:
  struct Folder {
    std::string path;
    SharedDirEntryList entries;
    std::string command;
    // Built at the first question, not with the listing: most listings are
    // never asked about.
    std::unordered_map<std::string, const DirEntry*> byName;
    bool indexed = false;
  };
  // Enough for two panels and the folders a copy walks just now.
  static constexpr size_t kFolders = 16;
  mutable std::mutex mLock;
  mutable std::deque<Folder> mFolders;  // newest first
};
