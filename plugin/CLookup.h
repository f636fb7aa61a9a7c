// Find handles: what FsFindFirst hands to the host and FsFindNext walks.
//
// A new handle stands on its first entry; next() moves to the following one.
// The host owns a handle from FsFindFirst until FsFindClose destroys it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/host_abi.h"

class CLookup {
 public:
  virtual ~CLookup() = default;

  // Moves to the following entry; false when there is none.
  virtual bool next() = 0;
  // Valid until the next call of next() or the handle's end: fillFindData
  // copies it straight into the host's record, without a string copy per
  // entry on a path the host runs once per entry.
  virtual const std::string& getName() = 0;
  virtual uint32_t getAttributes() = 0;
  // Full 64-bit size; fillFindData splits it for the host.
  virtual uint64_t getSize() = 0;
  // FILETIME value; host::kNoTime when no time is known.
  virtual uint64_t getLastWriteTime() = 0;
  virtual uint32_t getUnixMode() { return 0; }

  // Fills the host's record from the current entry. The name is cut to what
  // the host's buffer holds (host::kMaxPath - 1 bytes and a terminator).
  void fillFindData(host::FindData& record);
};
