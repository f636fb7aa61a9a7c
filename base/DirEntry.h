// One entry of a remote directory listing.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "platform/host_abi.h"

struct DirEntry {
  uint32_t mAttributes = host::kAttrNormal;  // kAttrDirectory or kAttrNormal
  uint32_t mMode = 0;                        // permission bits; 0120000 added for links
  uint64_t mTime = host::kNoTime;            // FILETIME value, UTC
  uint64_t mSize = 0;                        // full 64-bit size from the listing
  std::string mName;                         // as sent by the server; for a link the part before " -> "
};

// A listing in the server's order. Shared between the dispatcher and the find
// handle that walks it, so a later listing never pulls it from under a handle.
using DirEntryList = std::list<DirEntry>;
using SharedDirEntryList = std::shared_ptr<DirEntryList>;
