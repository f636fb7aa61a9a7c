#include "plugin/CDirectoryLookup.h"

#include <utility>

CDirectoryLookup::CDirectoryLookup(SharedDirEntryList entries)
    : mEntries(std::move(entries)), mIterator(mEntries->begin()) {}

bool CDirectoryLookup::next() {
  if (mIterator == mEntries->end()) return false;
  ++mIterator;
  return mIterator != mEntries->end();
}

const std::string& CDirectoryLookup::getName() { return mIterator->mName; }

// The extra bit tells the host that dwReserved0 holds a Unix mode; without
// one the host would show every permission as missing.
uint32_t CDirectoryLookup::getAttributes() {
  return mIterator->mHasMode ? mIterator->mAttributes | host::kAttrUnixMode : mIterator->mAttributes;
}

uint64_t CDirectoryLookup::getSize() { return mIterator->mSize; }

uint64_t CDirectoryLookup::getLastWriteTime() { return mIterator->mTime; }

uint32_t CDirectoryLookup::getUnixMode() { return mIterator->mMode; }
