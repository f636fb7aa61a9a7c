// Cuts a listing that arrives in pieces into whole lines for the parser,
// within bounds on one line's length, the listing's size and its number of
// entries, so that a server sending without end cannot exhaust the host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/DirEntry.h"
#include "listing/ListingParser.h"

class ListingBuffer {
 public:
  struct Limits {
    // A line holding a link whose name and target both fill the host's name
    // buffer still fits, with room for the columns before them.
    size_t maxLineBytes = 16 * 1024;
    uint64_t maxListingBytes = 256ull * 1024 * 1024;
    // About 150 MB of entries with short names: with the cap on bytes this
    // bounds the memory a listing takes.
    size_t maxEntries = 1000000;
  };

  // Appends to `entries`; neither reference is owned.
  ListingBuffer(ListingParser& parser, DirEntryList& entries, const Limits& limits);
  ListingBuffer(ListingParser& parser, DirEntryList& entries) : ListingBuffer(parser, entries, Limits()) {}

  // The parser of the listings from the next reset() on (not owned).
  void useParser(ListingParser& parser) { mParser = &parser; }

  // Starts a new listing: forgets what was held, clears the failure.
  void reset();
  // Takes the next received bytes and parses the lines they complete. False
  // when the listing went over a bound; failure() then says which, and no
  // more bytes are taken.
  bool add(const char* data, size_t size);
  // The server has closed: parses a last line that has no line feed.
  bool finish();

  // Empty while no bound was crossed.
  const std::string& failure() const { return mFailure; }
  // Bytes searched for line ends so far: each received byte once.
  uint64_t bytesScanned() const { return mScanned; }

 private:
  bool fail(const std::string& why);
  // Parses one line (without its line feed) within the bounds.
  bool takeLine(const char* line, size_t length);

  ListingParser* mParser;
  DirEntryList& mEntries;
  Limits mLimits;
  std::string mPending;  // the start of a line whose line feed has not come yet
  uint64_t mReceived = 0;
  uint64_t mScanned = 0;
  size_t mEntriesBefore = 0;  // entries held before this listing
  bool mStarted = false;
  std::string mFailure;
};
