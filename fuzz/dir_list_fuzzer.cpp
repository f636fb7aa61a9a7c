// The text of a "LIST" data connection, straight from the server.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "transfer/DirList.h"
#include "transfer/MonthTable.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  initMonthTable();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  DirList parser;
  DirEntryList entries;
  parser.parseData(text, entries);

  size_t lines = 1;
  for (char c : text) lines += c == '\n' || c == '\r';
  FUZZ_CHECK(entries.size() <= lines);
  for (const DirEntry& entry : entries) {
    // Every name must stay inside the listed folder and inside its own line.
    const std::string& name = entry.mName;
    FUZZ_CHECK(!name.empty() && name != "." && name != "..");
    FUZZ_CHECK(name.find('/') == std::string::npos);
    FUZZ_CHECK(name.find('\0') == std::string::npos);
    FUZZ_CHECK(name.find_first_of("\r\n") == std::string::npos);
    FUZZ_CHECK(entry.mAttributes == host::kAttrDirectory || entry.mAttributes == host::kAttrNormal);
    FUZZ_CHECK((entry.mMode & ~(0777u | 0120000u)) == 0);
  }

  // The parser keeps no state from one listing to the next.
  DirEntryList again;
  parser.parseData(text, again);
  FUZZ_CHECK(again.size() == entries.size());
  for (auto a = entries.begin(), b = again.begin(); a != entries.end(); ++a, ++b) {
    FUZZ_CHECK(a->mName == b->mName && a->mSize == b->mSize && a->mMode == b->mMode);
  }
  return 0;
}
