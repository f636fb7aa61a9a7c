// The text of an "MLSD" data connection, straight from the server.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "listing/MlsdList.h"
#include "platform/host_abi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  MlsdList parser;
  DirEntryList entries;
  parser.parseData(text, entries);

  fuzz::checkListedEntries(text, entries, 07777u);
  return 0;
}
