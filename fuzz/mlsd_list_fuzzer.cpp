// The text of an "MLSD" data connection, straight from the server.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/host_abi.h"
#include "transfer/MlsdList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  MlsdList parser;
  DirEntryList entries;
  parser.parseData(text, entries);

  size_t lines = 1;
  for (char c : text) lines += c == '\n';
  FUZZ_CHECK(entries.size() <= lines);
  for (const DirEntry& entry : entries) {
    // Every name must stay inside the listed folder, inside its own line and
    // inside the host's name buffer.
    const std::string& name = entry.mName;
    FUZZ_CHECK(!name.empty() && name != "." && name != "..");
    FUZZ_CHECK(name.find('/') == std::string::npos);
    FUZZ_CHECK(name.find('\0') == std::string::npos);
    FUZZ_CHECK(name.find_first_of("\r\n") == std::string::npos);
    FUZZ_CHECK(name.size() < static_cast<size_t>(host::kMaxPath));
    FUZZ_CHECK(entry.mAttributes == host::kAttrDirectory || entry.mAttributes == host::kAttrNormal);
    FUZZ_CHECK((entry.mMode & ~(07777u | 0120000u)) == 0);
  }
  return 0;
}
