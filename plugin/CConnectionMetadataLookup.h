// The find handle of the plugin's root: one directory per connection, in list
// order, then the "Connections" entry (a file that opens the editor).
#pragma once

#include <cstdint>

#include "connections/CConnectionMetadataList.h"
#include "plugin/CLookup.h"

class CConnectionMetadataLookup : public CLookup {
 public:
  // Copies the references; the records stay owned by their list, which
  // keeps them alive for as long as the dispatcher lives.
  explicit CConnectionMetadataLookup(const CConnectionMetadataList::Records& records);

  bool next() override;
  const std::string& getName() override;
  uint32_t getAttributes() override;
  uint64_t getSize() override;
  uint64_t getLastWriteTime() override;

  static constexpr const char* kEditorEntry = "Connections";

 private:
  bool onTrailer() const { return mTrailer != 0 || mList.empty(); }

  CConnectionMetadataList::Records mList;
  CConnectionMetadataList::Records::const_iterator mIterator;
  int16_t mTrailer = 0;  // 0 on a record, 1 on "Connections", 2+ past the end
};
