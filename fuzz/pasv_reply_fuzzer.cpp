// The text of a 227 reply, straight from the server.
#include <cstdint>
#include <string>

#include "ftp/pasv_reply.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  PasvAddress address;
  if (!parsePasvReply(text, address)) return 0;

  // Whatever the server wrote, an accepted address is four numbers of 0 to
  // 255, and reading back its canonical form gives the same address.
  int parts[4];
  char tail = 0;
  FUZZ_CHECK(std::sscanf(address.host.c_str(), "%d.%d.%d.%d%c", &parts[0], &parts[1], &parts[2], &parts[3],
                         &tail) == 4);
  for (int part : parts) FUZZ_CHECK(part >= 0 && part <= 255);
  FUZZ_CHECK(address.host == std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." +
                                 std::to_string(parts[2]) + "." + std::to_string(parts[3]));

  const std::string canonical = "Entering Passive Mode (" + std::to_string(parts[0]) + "," +
                                std::to_string(parts[1]) + "," + std::to_string(parts[2]) + "," +
                                std::to_string(parts[3]) + "," + std::to_string(address.port >> 8) + "," +
                                std::to_string(address.port & 0xFF) + ")";
  PasvAddress again;
  FUZZ_CHECK(parsePasvReply(canonical, again));
  FUZZ_CHECK(again.host == address.host && again.port == address.port);
  return 0;
}
