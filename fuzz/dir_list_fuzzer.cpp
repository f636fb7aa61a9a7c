// The text of a "LIST" data connection, straight from the server.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "listing/DirList.h"
#include "listing/ListingBuffer.h"
#include "listing/MonthTable.h"

namespace {

bool sameEntries(const DirEntryList& a, const DirEntryList& b) {
  if (a.size() != b.size()) return false;
  for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y) {
    if (x->mName != y->mName || x->mSize != y->mSize || x->mMode != y->mMode || x->mTime != y->mTime ||
        x->mAttributes != y->mAttributes || x->mLinkTarget != y->mLinkTarget)
      return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  initMonthTable();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  // A fixed "now": the same input must give the same entries on every run.
  const uint64_t now = 134107488000000000ull;  // 2025-12-21 00:00 UTC
  DirList parser;
  parser.setNow(now);
  DirEntryList entries;
  parser.parseData(text, entries);

  fuzz::checkListedEntries(text, entries, 0777u);

  // The parser keeps no state from one listing to the next.
  DirEntryList again;
  parser.parseData(text, again);
  FUZZ_CHECK(sameEntries(entries, again));

  // Received in pieces (the first byte sets their size), the listing gives
  // the same entries, each byte searched once for a line end.
  const size_t piece = size == 0 ? 1 : 1 + data[0] % 64;
  DirEntryList pieces;
  ListingBuffer buffer(parser, pieces);
  bool taken = true;
  for (size_t at = 0; taken && at < size; at += piece)
    taken = buffer.add(text.data() + at, size - at < piece ? size - at : piece);
  if (taken && buffer.finish()) {
    FUZZ_CHECK(sameEntries(entries, pieces));
    FUZZ_CHECK(buffer.bytesScanned() <= size);
  } else {
    FUZZ_CHECK(!buffer.failure().empty());
  }
  return 0;
}
