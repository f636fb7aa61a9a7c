// One entry of a remote directory listing.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "platform/host_abi.h"

// How much of the time the listing gave: a LIST line older than six months
// shows the day alone; MLSD gives seconds.
enum class TimeDetail : uint8_t { kNone, kDay, kMinute, kSecond };

struct DirEntry {
  uint32_t mAttributes = host::kAttrNormal;  // kAttrDirectory or kAttrNormal
  uint32_t mMode = 0;                        // permission bits; 0120000 added for links
  bool mHasMode = true;                      // false where the listing shows no permissions (DOS form)
  uint64_t mTime = host::kNoTime;            // FILETIME value, UTC
  uint64_t mSize = 0;                        // full 64-bit size from the listing
  std::string mName;                         // as sent by the server; for a link the part before " -> "
  std::string mLinkTarget;                   // a link's target as listed (after " -> "); empty otherwise
  TimeDetail mTimeDetail = TimeDetail::kNone;
  std::string mOwner;                        // as listed (a name or a number); empty when not given
  std::string mGroup;
};

// A listing in the server's order. Shared between the dispatcher and the find
// handle that walks it, so a later listing never pulls it from under a handle.
using DirEntryList = std::list<DirEntry>;
using SharedDirEntryList = std::shared_ptr<DirEntryList>;
