/*
 * Cuts a listing that arrives in arbitrary pieces into whole lines for the parser: add() parses up
 * to the last newline and keeps the tail, finish() parses what remains, and a failure blocks both
 * until reset().
 */
#include "transfer/ListingBuffer.h"

ListingBuffer::ListingBuffer(DirList& parser, DirEntryList& entries, const Limits& limits)
    : mParser(parser), mEntries(entries), mLimits(limits) {}

void ListingBuffer::reset() {
  mPending.clear();
  mReceived = 0;
  mScanned = 0;
  mStarted = false;
  mFailure.clear();
}

bool ListingBuffer::fail(const std::string& why) {
  // Must not be empty: this text is also the failed flag.
  mFailure = why;
  mPending.clear();
  return false;
}

bool ListingBuffer::add(const char* data, size_t size) {
  if (!mFailure.empty()) return false;
  mReceived += size;
  if (mReceived > mLimits.maxListingBytes) return fail("the listing is larger than 512 MiB");
  mPending.append(data, size);
  const size_t last = mPending.rfind('\n');
  mScanned += last == std::string::npos ? mPending.size() : mPending.size() - last;
  if (last == std::string::npos) return true;
  if (!mStarted) {
    mParser.beginListing();
    mStarted = true;
  }
  // With "ab\ncd" pending, last is 2: three bytes are parsed and "cd" waits.
  mParser.parseLines(mPending, 0, last + 1, mEntries);
  mPending.erase(0, last + 1);
  return true;
}

bool ListingBuffer::finish() {
  if (!mFailure.empty()) return false;
  // Without any newline so far, even for an empty listing, beginListing() still precedes
  // endListing().
  if (!mStarted) mParser.beginListing();
  mParser.parseLines(mPending, 0, mPending.size(), mEntries);
  mParser.endListing();
  mPending.clear();
  return true;
}
