#include "listing/ListingBuffer.h"

#include <cstring>

namespace {

std::string amount(uint64_t bytes) {
  constexpr uint64_t kMiB = 1024 * 1024;
  return bytes % kMiB == 0 ? std::to_string(bytes / kMiB) + " MiB" : std::to_string(bytes) + " bytes";
}

}  // namespace

ListingBuffer::ListingBuffer(ListingParser& parser, DirEntryList& entries, const Limits& limits)
    : mParser(&parser), mEntries(entries), mLimits(limits) {
  reset();
}

void ListingBuffer::reset() {
  mPending.clear();
  mReceived = 0;
  mScanned = 0;
  mStarted = false;
  mFailure.clear();
  mEntriesBefore = mEntries.size();
}

bool ListingBuffer::fail(const std::string& why) {
  mFailure = why;
  mPending.clear();
  return false;
}

bool ListingBuffer::takeLine(const char* line, size_t length) {
  // A CR before the line feed is the line end, not part of the line.
  const size_t content = length > 0 && line[length - 1] == '\r' ? length - 1 : length;
  if (content > mLimits.maxLineBytes)
    return fail("the listing has a line longer than " + std::to_string(mLimits.maxLineBytes) + " bytes");
  mParser->parseLine(line, length, mEntries);
  if (mEntries.size() - mEntriesBefore > mLimits.maxEntries)
    return fail("the listing has more than " + std::to_string(mLimits.maxEntries) + " entries");
  return true;
}

bool ListingBuffer::add(const char* data, size_t size) {
  if (!mFailure.empty()) return false;
  mReceived += size;
  if (mReceived > mLimits.maxListingBytes) return fail("the listing is larger than " + amount(mLimits.maxListingBytes));
  if (!mStarted) {
    mParser->beginListing();
    mStarted = true;
  }
  // Only the new bytes are searched: the held start of a line has been
  // searched already, and searching it again after every read made a long
  // line cost the square of its length.
  const char* p = data;
  const char* const end = data + size;
  while (p < end) {
    const char* newline = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    if (newline == nullptr) {
      mScanned += static_cast<uint64_t>(end - p);
      // One more byte for the CR that may come before the line feed.
      if (mPending.size() + static_cast<size_t>(end - p) > mLimits.maxLineBytes + 1)
        return fail("the listing has a line longer than " + std::to_string(mLimits.maxLineBytes) + " bytes");
      mPending.append(p, static_cast<size_t>(end - p));
      return true;
    }
    const size_t length = static_cast<size_t>(newline - p);
    mScanned += length + 1;
    bool taken;
    if (mPending.empty()) {
      taken = takeLine(p, length);
    } else if (mPending.size() + length > mLimits.maxLineBytes + 1) {
      return fail("the listing has a line longer than " + std::to_string(mLimits.maxLineBytes) + " bytes");
    } else {
      mPending.append(p, length);
      taken = takeLine(mPending.data(), mPending.size());
      mPending.clear();
    }
    if (!taken) return false;
    p = newline + 1;
  }
  return true;
}

bool ListingBuffer::finish() {
  if (!mFailure.empty()) return false;
  if (!mStarted) {
    mParser->beginListing();
    mStarted = true;
  }
  if (!mPending.empty()) {
    const std::string last = std::move(mPending);
    mPending.clear();
    if (!takeLine(last.data(), last.size())) return false;
  }
  mParser->endListing();
  return true;
}
