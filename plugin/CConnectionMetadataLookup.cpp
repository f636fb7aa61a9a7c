#include "plugin/CConnectionMetadataLookup.h"

CConnectionMetadataLookup::CConnectionMetadataLookup(const CConnectionMetadataList::Records& records)
    : mList(records), mIterator(mList.begin()) {}

bool CConnectionMetadataLookup::next() {
  if (mTrailer != 0) {
    // Saturate: the host may keep calling after the end.
    if (mTrailer < 2) ++mTrailer;
    return mTrailer < 2;
  }
  if (mList.empty()) return false;
  ++mIterator;
  if (mIterator != mList.end()) return true;
  mTrailer = 1;
  return true;
}

const std::string& CConnectionMetadataLookup::getName() {
  static const std::string editorEntry(kEditorEntry);
  return onTrailer() ? editorEntry : (*mIterator)->getSession();
}

uint32_t CConnectionMetadataLookup::getAttributes() { return onTrailer() ? 0 : host::kAttrDirectory; }

uint64_t CConnectionMetadataLookup::getSize() { return 0; }

uint64_t CConnectionMetadataLookup::getLastWriteTime() { return host::kNoTime; }

// Lives here rather than in connections/ so the connection store does not
// depend on the plugin's find handles.
CConnectionMetadataLookup* CConnectionMetadataList::createLookup() const {
  return new CConnectionMetadataLookup(mRecords);
}
