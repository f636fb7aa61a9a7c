// The find handle of a remote directory: the entries of one listing, in the
// server's order.
#pragma once

#include "plugin/CLookup.h"
#include "base/DirEntry.h"

class CDirectoryLookup : public CLookup {
 public:
  // Shares the listing: it stays alive and unchanged for this handle even
  // when the dispatcher moves on to a newer listing. Must not be empty.
  explicit CDirectoryLookup(SharedDirEntryList entries);

  bool next() override;
  const std::string& getName() override;
  uint32_t getAttributes() override;
  uint64_t getSize() override;
  uint64_t getLastWriteTime() override;
  uint32_t getUnixMode() override;

 private:
  SharedDirEntryList mEntries;
  DirEntryList::const_iterator mIterator;
};
