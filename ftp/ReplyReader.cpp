/*
 * Buffers raw bytes, cuts them at line ends and lets takeLine() decide whether a line opens,
 * continues or ends a reply. Unfinished lines and an open multi-line reply are held between calls,
 * so a reply may arrive in any number of pieces. An overflow stays set and stops all input until
 * reset().
 */
#include "ftp/ReplyReader.h"

#include <climits>

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Number of leading digits.
size_t digitRun(const std::string& line) {
  size_t i = 0;
  while (i < line.size() && isDigit(line[i])) ++i;
  return i;
}

}  // namespace

// The text starts after the whole first token, not after the digits: "220-Hello all" gives 220 and
// "all".
FtpReply parseReplyLine(const std::string& line) {
  FtpReply reply;
  // atoi would wrap a ten-digit code into any value, 226 included; a code
  // that large is no reply code at all, so it stays at INT_MAX.
  long long code = 0;
  for (size_t d = 0; d < line.size() && isDigit(line[d]) && code <= INT_MAX; ++d) code = code * 10 + (line[d] - '0');
  reply.code = code > INT_MAX ? INT_MAX : static_cast<int>(code);
  size_t i = 0;
  while (i < line.size() && static_cast<unsigned char>(line[i]) >= '!' &&
         static_cast<unsigned char>(line[i]) <= 0x7F)
    ++i;
  if (i < line.size() && line[i] == ' ') ++i;
  reply.text = line.substr(i);
  return reply;
}

void ReplyReader::reset() {
  mRest.clear();
  mOpenCode.clear();
  mReplyBytes = 0;
  mOpenLines.clear();
  mLastReplyLines.clear();
  mOverflowed = false;
}

void ReplyReader::takeLine(const std::string& line, std::vector<std::string>& lines) {
  size_t digits = digitRun(line);
  if (!mOpenCode.empty()) {
    mReplyBytes += line.size();
    if (mReplyBytes > kMaxReplyBytes) {
      mOverflowed = true;
      return;
    }
    mOpenLines.push_back(line);
    // The code needs a blank after it to close the reply: within "211-", both "211-more" and "2110
    // x" stay text, and "211 End" closes it.
    if (line.size() > mOpenCode.size() && line.compare(0, mOpenCode.size(), mOpenCode) == 0 &&
        line[mOpenCode.size()] == ' ') {
      mOpenCode.clear();
      mLastReplyLines.swap(mOpenLines);
      mOpenLines.clear();
      lines.push_back(line);
    }
    return;
  }
  if (digits == 3 && line.size() > 3 && line[3] == '-') {
    mOpenCode = line.substr(0, 3);
    mReplyBytes = line.size();
    mOpenLines.assign(1, line);
    return;
  }
  if (digits > 0 && digits < line.size() && line[digits] == ' ') {
    mLastReplyLines.assign(1, line);
    lines.push_back(line);
  }
}

void ReplyReader::feed(const char* data, size_t length, std::vector<std::string>& lines) {
  if (mOverflowed) return;
  mRest.append(data, length);
  size_t start = 0;
  for (;;) {
    size_t end = mRest.find_first_of("\r\n", start);
    if (end == std::string::npos) break;
    if (end - start > kMaxLineBytes) mOverflowed = true;
    if (end > start && !mOverflowed) takeLine(mRest.substr(start, end - start), lines);
    if (mOverflowed) break;
    // For "\r\n" the next round finds an empty piece, which the `end > start` test drops.
    start = end + 1;
  }
  if (!mOverflowed) mRest.erase(0, start);
  // The unfinished tail is bounded too, since its line end may never come.
  if (mRest.size() > kMaxLineBytes) mOverflowed = true;
  if (mOverflowed) mRest.clear();
}
