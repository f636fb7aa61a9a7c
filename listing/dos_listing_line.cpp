// The DOS form of Windows servers:
//   "12-21-26  04:46AM       <DIR>          name"
//   "12-21-26  04:46AM              1234 name"
// also with four-digit years and 24-hour times.
#include <cstring>

#include "listing/listing_line.h"

namespace listing {
namespace {

// The blanks IIS writes between "<DIR>" and the name: the name starts in
// the column where a file's name starts.
constexpr size_t kBlanksAfterDir = 10;

// "12-21-26" or "12-21-2026": month, day, year.
bool readDate(const char* line, Token token, LineFields& fields) {
  uint64_t parts[3] = {0, 0, 0};
  size_t digits[3] = {0, 0, 0};
  int part = 0;
  size_t start = token.begin;
  for (size_t i = token.begin; i <= token.end; ++i) {
    if (i < token.end && line[i] != '-') continue;
    if (part == 3 || i - start > 4 || !allDigits(line, Token{start, i})) return false;
    readNumber(line, start, i, parts[part]);
    digits[part++] = i - start;
    start = i + 1;
  }
  if (part != 3 || digits[0] > 2 || digits[1] > 2) return false;
  fields.month = static_cast<int>(parts[0]);
  fields.day = static_cast<int>(parts[1]);
  const int year = static_cast<int>(parts[2]);
  // Two digits: the window of the C library's %y (69 is 2069, 70 is 1970).
  fields.year = digits[2] == 4 ? year : digits[2] == 2 ? (year < 70 ? 2000 + year : 1900 + year) : 0;
  return true;
}

// "04:46AM", "04:46PM" or "16:46".
bool readTime(const char* line, Token token, LineFields& fields) {
  size_t end = token.end;
  int half = 0;  // 1 AM, 2 PM
  if (end - token.begin > 2 && line[end - 1] == 'M' && (line[end - 2] == 'A' || line[end - 2] == 'P')) {
    half = line[end - 2] == 'A' ? 1 : 2;
    end -= 2;
  }
  const char* colon = static_cast<const char*>(std::memchr(line + token.begin, ':', end - token.begin));
  if (colon == nullptr) return false;
  const size_t at = static_cast<size_t>(colon - line);
  const Token hour{token.begin, at}, minute{at + 1, end};
  if (!allDigits(line, hour) || !allDigits(line, minute) || hour.end - hour.begin > 2 || minute.end - minute.begin > 2)
    return false;
  uint64_t value = 0;
  readNumber(line, hour.begin, hour.end, value);
  int h = static_cast<int>(value);
  readNumber(line, minute.begin, minute.end, value);
  fields.minute = static_cast<int>(value);
  if (half != 0) h = h < 1 || h > 12 ? 99 : h % 12 + (half == 2 ? 12 : 0);  // 99: no such hour
  fields.hour = h;
  fields.timeOfDay = false;
  return true;
}

}  // namespace

bool readDosLine(const char* line, size_t length, LineFields& fields) {
  fields = LineFields();
  fields.hasMode = false;
  Token token;
  if (!nextToken(line, length, 0, token) || token.begin != 0 || !readDate(line, token, fields)) return false;
  if (!nextToken(line, length, token.end, token) || !readTime(line, token, fields)) return false;
  if (!nextToken(line, length, token.end, token)) return false;
  if (token.end - token.begin == 5 && std::memcmp(line + token.begin, "<DIR>", 5) == 0) {
    fields.type = 'd';
    size_t blanks = 0;
    while (token.end + blanks < length && line[token.end + blanks] == ' ') ++blanks;
    fields.nameBegin = token.end + (blanks >= kBlanksAfterDir ? kBlanksAfterDir : blanks);
  } else {
    readSize(line, token, fields);
    if (fields.sizeKind == SizeKind::kNotANumber) return false;
    fields.nameBegin = token.end + 1;  // one blank, as after a Unix date
  }
  if (fields.nameBegin >= length) return false;
  fields.nameEnd = length;
  return true;
}

}  // namespace listing
