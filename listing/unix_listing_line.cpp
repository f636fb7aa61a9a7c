// The Unix long listing: "-rw-r--r--  1 owner group  1234 Jan 12 10:31 name".
#include <cstring>

#include "listing/listing_line.h"
#include "listing/MonthTable.h"

namespace listing {
namespace {

// A device's major number ("1,") is never an owner or a group: taking it
// for one would read a device line in the wrong layout.
bool endsWithComma(const char* line, Token token) { return line[token.end - 1] == ','; }

// "major, minor" or "major,minor" in place of a size. Moves `token` to the
// minor number's token.
bool readDevice(const char* line, size_t length, Token& token) {
  const size_t comma = token.end - 1;
  if (comma == token.begin || !allDigits(line, Token{token.begin, comma})) return false;
  if (line[comma] == ',') {
    Token minor;
    if (!nextToken(line, length, token.end, minor) || !allDigits(line, minor)) return false;
    token = minor;
    return true;
  }
  const char* separator = static_cast<const char*>(std::memchr(line + token.begin, ',', token.end - token.begin));
  if (separator == nullptr) return false;
  const size_t at = static_cast<size_t>(separator - line);
  return at > token.begin && allDigits(line, Token{token.begin, at}) && allDigits(line, Token{at + 1, token.end});
}

// "2019" or "10:31".
bool readYearOrTime(const char* line, Token token, LineFields& fields) {
  uint64_t value = 0;
  if (allDigits(line, token)) {
    fields.year = readNumber(line, token.begin, token.end, value) && value < 100000 ? static_cast<int>(value) : 0;
    fields.timeOfDay = false;
    fields.dayOnly = true;
    return true;
  }
  const char* colon = static_cast<const char*>(std::memchr(line + token.begin, ':', token.end - token.begin));
  if (colon == nullptr) return false;
  const size_t at = static_cast<size_t>(colon - line);
  const Token hour{token.begin, at}, minute{at + 1, token.end};
  if (!allDigits(line, hour) || !allDigits(line, minute) || hour.end - hour.begin > 2 || minute.end - minute.begin > 2)
    return false;
  readNumber(line, hour.begin, hour.end, value);
  fields.hour = static_cast<int>(value);
  readNumber(line, minute.begin, minute.end, value);
  fields.minute = static_cast<int>(value);
  fields.timeOfDay = true;
  return true;
}

}  // namespace

bool readUnixLine(const char* line, size_t length, bool withGroup, LineFields& fields) {
  if (length < 10) return false;
  fields = LineFields();
  fields.type = line[0];
  static const char kLetters[] = "rwxrwxrwx";
  for (int k = 0; k < 9; ++k)
    if (line[1 + k] == kLetters[k]) fields.mode |= 0400u >> k;

  Token token;
  if (!nextToken(line, length, 0, token)) return false;  // type and permissions
  const int people = withGroup ? 3 : 2;                  // link count, owner, group
  for (int k = 0; k < people; ++k) {
    if (!nextToken(line, length, token.end, token)) return false;
    if (k > 0 && endsWithComma(line, token)) return false;
    if (k == 1) {
      fields.ownerBegin = token.begin;
      fields.ownerEnd = token.end;
    } else if (k == 2) {
      fields.groupBegin = token.begin;
      fields.groupEnd = token.end;
    }
  }

  if (!nextToken(line, length, token.end, token)) return false;
  Token device = token;
  if (line[token.end - 1] == ',' || std::memchr(line + token.begin, ',', token.end - token.begin) != nullptr) {
    if (!readDevice(line, length, device)) return false;
    fields.sizeKind = SizeKind::kDevice;
    fields.sizeBegin = token.begin;
    fields.sizeEnd = device.end;
    token = device;
  } else {
    readSize(line, token, fields);
  }

  if (!nextToken(line, length, token.end, token)) return false;
  fields.month = monthNumber(line + token.begin, token.end - token.begin);
  // A column that is no number where the size belongs: only a month name
  // that is known shows that the line still has this layout.
  if (fields.sizeKind == SizeKind::kNotANumber && fields.month == 0) return false;

  if (!nextToken(line, length, token.end, token) || !allDigits(line, token)) return false;
  uint64_t day = 0;
  fields.day = readNumber(line, token.begin, token.end, day) && day < 100 ? static_cast<int>(day) : 0;

  if (!nextToken(line, length, token.end, token) || !readYearOrTime(line, token, fields)) return false;

  // `ls` writes exactly one blank before the name; any more belong to it.
  fields.nameBegin = token.end + 1;
  if (fields.nameBegin >= length) return false;
  fields.nameEnd = length;
  if (fields.type == 'l') {
    const char* start = line + fields.nameBegin;
    const char* end = line + length;
    const char* arrow = nullptr;
    for (const char* p = start; p + 4 <= end; ++p) {
      p = static_cast<const char*>(std::memchr(p, ' ', static_cast<size_t>(end - p)));
      if (p == nullptr || p + 4 > end) break;
      if (std::memcmp(p, " -> ", 4) == 0) {
        arrow = p;
        break;
      }
    }
    if (arrow == nullptr || arrow == start) return false;
    fields.nameEnd = static_cast<size_t>(arrow - line);
    fields.targetBegin = fields.nameEnd + 4;
  }
  return true;
}

}  // namespace listing
