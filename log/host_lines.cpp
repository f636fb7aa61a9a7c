#include "log/host_lines.h"

namespace host_lines {
namespace {

constexpr char kElision[] = "...";
constexpr size_t kElisionBytes = sizeof kElision - 1;
// Enough for the end of any message the plugin writes after a path.
constexpr size_t kTailBytes = 96;
// A UTF-8 character has at most three bytes after its first; in a single-byte
// code page the same bytes are whole characters, and moving a cut over at most
// three of them costs nothing.
constexpr size_t kMaxContinuationBytes = 3;

bool isContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::vector<std::string> split(const std::string& text) {
  if (text.find_first_of("\r\n") == std::string::npos) return {text};
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    if (end > start) lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::string fit(const std::string& line, size_t limit) {
  if (line.size() <= limit) return line;
  if (limit <= kElisionBytes + 2 * kMaxContinuationBytes) {
    size_t cut = limit;
    for (size_t moved = 0; cut > 0 && moved < kMaxContinuationBytes && isContinuation(line[cut]); ++moved) --cut;
    return line.substr(0, cut);
  }
  const size_t tail = limit / 2 < kTailBytes ? limit / 2 : kTailBytes;
  size_t headEnd = limit - kElisionBytes - tail;
  for (size_t moved = 0; headEnd > 0 && moved < kMaxContinuationBytes && isContinuation(line[headEnd]); ++moved)
    --headEnd;
  size_t tailStart = line.size() - tail;
  for (size_t moved = 0; tailStart < line.size() && moved < kMaxContinuationBytes && isContinuation(line[tailStart]);
       ++moved)
    ++tailStart;
  return line.substr(0, headEnd) + kElision + line.substr(tailStart);
}

}  // namespace host_lines
