#include "plugin/CConnectionMetadataLookup.h"

namespace {
constexpr int16_t kTrailerEntries = 2;
}

CConnectionMetadataLookup::CConnectionMetadataLookup(const CConnectionMetadataList::Records& records,
                                                     uint64_t entryTime)
    : mList(records), mEntryTime(entryTime), mIterator(mList.begin()) {
  if (mList.empty()) mTrailer = 1;
}

bool CConnectionMetadataLookup::next() {
  if (mTrailer != 0) {
    // Saturate: the host may keep calling after the end.
    if (mTrailer <= kTrailerEntries) ++mTrailer;
    return mTrailer <= kTrailerEntries;
  }
  ++mIterator;
  if (mIterator != mList.end()) return true;
  mTrailer = 1;
  return true;
}

const std::string& CConnectionMetadataLookup::getName() {
  static const std::string editorEntry(kEditorEntry);
  static const std::string quickConnectEntry(kQuickConnectEntry);
  if (!onTrailer()) return (*mIterator)->getSession();
  // Past the end the host reads no name; the last one stands.
  return mTrailer == 1 ? editorEntry : quickConnectEntry;
}

uint32_t CConnectionMetadataLookup::getAttributes() { return onTrailer() ? 0 : host::kAttrDirectory; }

uint64_t CConnectionMetadataLookup::getSize() { return 0; }

uint64_t CConnectionMetadataLookup::getLastWriteTime() { return mEntryTime; }

// Lives here rather than in connections/ so the connection store does not
// depend on the plugin's find handles.
CConnectionMetadataLookup* CConnectionMetadataList::createLookup(uint64_t entryTime) const {
  return new CConnectionMetadataLookup(mRecords, entryTime);
}
