// The control connection's bytes, cut into reads as the input says: the
// reader must give the same replies however the network splits the stream.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "ftp/ReplyReader.h"
#include "fuzz/fuzz_support.h"

namespace {

bool isLineEnd(char c) { return c == '\r' || c == '\n'; }

void checkLine(const std::string& line) {
  FUZZ_CHECK(!line.empty());
  FUZZ_CHECK(line[0] >= '0' && line[0] <= '9');
  for (char c : line) FUZZ_CHECK(!isLineEnd(c));

  const FtpReply reply = parseReplyLine(line);
  FUZZ_CHECK(reply.text.size() <= line.size());
  FUZZ_CHECK(line.compare(line.size() - reply.text.size(), reply.text.size(), reply.text) == 0);
  // A code too large for an int must never pass for a short, valid one.
  uint64_t value = 0;
  for (size_t i = 0; i < line.size() && line[i] >= '0' && line[i] <= '9' && value <= INT32_MAX; ++i)
    value = value * 10 + static_cast<unsigned>(line[i] - '0');
  if (value <= INT32_MAX) {
    FUZZ_CHECK(reply.code == static_cast<int>(value));
  } else {
    FUZZ_CHECK(reply.code < 100 || reply.code > 999);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first byte chooses the reads: it seeds the generator of the read
  // lengths and sets their upper bound (1 to 32 bytes; 0 reads byte by
  // byte). The rest is the stream, so a seed is one control byte followed
  // by plain reply text.
  if (size == 0) return 0;
  const unsigned control = data[0];
  const std::string stream(reinterpret_cast<const char*>(data) + 1, size - 1);
  uint32_t state = control * 2654435761u + 1;
  auto nextLength = [&]() -> size_t {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return 1 + state % (control % 32 + 1);
  };

  ReplyReader chunked;
  std::vector<std::string> chunkedLines;
  for (size_t at = 0; at < stream.size();) {
    const size_t length = std::min(nextLength(), stream.size() - at);
    chunked.feed(stream.data() + at, length, chunkedLines);
    at += length;
    for (char c : chunked.rest()) FUZZ_CHECK(!isLineEnd(c));
  }

  ReplyReader atOnce;
  std::vector<std::string> atOnceLines;
  atOnce.feed(stream.data(), stream.size(), atOnceLines);
  FUZZ_CHECK(chunkedLines == atOnceLines);
  FUZZ_CHECK(chunked.rest() == atOnce.rest());
  for (const std::string& line : chunkedLines) checkLine(line);

  // After a reset nothing of the old connection leaks into the new one.
  chunked.reset();
  FUZZ_CHECK(chunked.rest().empty());
  std::vector<std::string> fresh;
  chunked.feed("220 ready\r\n", 11, fresh);
  FUZZ_CHECK(fresh.size() == 1 && fresh[0] == "220 ready");
  return 0;
}
