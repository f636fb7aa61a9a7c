// A save over a connections file that another program changed since it was
// read: the two versions of its records joined, so that neither side's
// changes are lost without a word.
#pragma once

#include <string>
#include <vector>

#include "connections/CConnectionMetadataList.h"

namespace connections_file {

// What the file is to hold. A record is known by its session name (the
// second of one name by its place among them).
struct Merged {
  CConnectionMetadataList::Records records;
  // Of `records`, those taken from the file's version (the caller owns
  // them from now on).
  CConnectionMetadataList::Records taken;
  // Records the other program changed (or removed) that the editor changed
  // (or removed) too: the editor's version is the one kept.
  std::vector<std::string> replaced;
};

// `mine`: the records the save is to write; `base`: the file's records as
// last read or written (FileState::records); `theirs`: what the file holds
// now. A record the editor did not touch is written as the file has it now
// (an added one kept, a removed one left out); one the editor changed, added
// or removed is written as the editor has it. Records added by the other
// program come last, in the file's order.
Merged merge(const CConnectionMetadataList::Records& mine,
             const std::vector<std::pair<std::string, std::string>>& base,
             const CConnectionMetadataList::Records& theirs);

}  // namespace connections_file
