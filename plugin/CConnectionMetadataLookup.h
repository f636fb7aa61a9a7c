// The find handle of the plugin's root: one directory per connection, in list
// order, then the plugin's two entries: "Connections" (a file that opens the
// editor) and "Quick connect" (a file that asks for an address).
#pragma once

#include <cstdint>

#include "connections/CConnectionMetadataList.h"
#include "connections/connection_names.h"
#include "plugin/CLookup.h"

class CConnectionMetadataLookup : public CLookup {
 public:
  // Copies the references; the records stay owned by their list, which
  // keeps them alive for as long as the dispatcher lives. Every entry
  // carries `entryTime` (a file time): a host shows "no time" as a date.
  CConnectionMetadataLookup(const CConnectionMetadataList::Records& records, uint64_t entryTime);

  bool next() override;
  const std::string& getName() override;
  uint32_t getAttributes() override;
  uint64_t getSize() override;
  uint64_t getLastWriteTime() override;

  static constexpr const char* kEditorEntry = connection_names::kEditorEntry;
  static constexpr const char* kQuickConnectEntry = connection_names::kQuickConnectEntry;

 private:
  bool onTrailer() const { return mTrailer != 0 || mList.empty(); }

  CConnectionMetadataList::Records mList;
  uint64_t mEntryTime;
  CConnectionMetadataList::Records::const_iterator mIterator;
  // 0 on a record, 1 on "Connections", 2 on "Quick connect", 3 past the end
  int16_t mTrailer = 0;
};
