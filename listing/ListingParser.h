// What the listing receiver needs of a parser: whole lines in, entries out.
// DirList reads LIST listings, MlsdList MLSD ones.
#pragma once

#include <cstddef>

#include "base/DirEntry.h"

class ListingParser {
 public:
  virtual ~ListingParser() = default;
  // Starts a listing.
  virtual void beginListing() = 0;
  // One line without its line feed (a CR before it may still end it).
  // Appends what the line lists to `entries`.
  virtual void parseLine(const char* line, size_t length, DirEntryList& entries) = 0;
  // Ends the listing.
  virtual void endListing() = 0;
  // Lines came in this listing and not one of them could be read: no
  // empty folder, but a listing in a form this parser does not know.
  virtual bool noLineRead() const = 0;
};
