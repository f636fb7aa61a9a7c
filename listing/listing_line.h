// The columns of one listing line, as the two readers below find them. The
// readers only cut and classify; DirList turns the result into a DirEntry.
#pragma once

#include <cstddef>
#include <cstdint>

namespace listing {

enum class SizeKind {
  kNumber,      // `size` holds it
  kDevice,      // "major, minor": a device has no size
  kOutOfRange,  // a number, but negative or beyond 64 bits
  kNotANumber,
};

struct LineFields {
  char type = '-';  // 'd' directory, 'l' link; anything else is a file
  uint32_t mode = 0;
  bool hasMode = true;  // false for a form without permissions
  SizeKind sizeKind = SizeKind::kNumber;
  uint64_t size = 0;
  size_t sizeBegin = 0, sizeEnd = 0;  // the size column, for a log line
  // The date as listed: month 0 when its name is unknown, values out of
  // range where the line holds them; timeOfDay when it shows hh:mm and no
  // year.
  int year = 0, month = 0, day = 0, hour = 0, minute = 0;
  bool timeOfDay = false;
  bool dayOnly = false;  // a year in place of hh:mm: the line says nothing of the time
  // The owner and group columns of a Unix line (empty when absent).
  size_t ownerBegin = 0, ownerEnd = 0, groupBegin = 0, groupEnd = 0;
  size_t nameBegin = 0, nameEnd = 0;  // for a link: the part before " -> "
  size_t targetBegin = 0;             // a link's target runs to the line's end
};

// A Unix long listing line, with or without the group column. False when
// the line does not have the shape of that layout. `line` holds `length`
// bytes without the line end; nothing outside them is read.
bool readUnixLine(const char* line, size_t length, bool withGroup, LineFields& fields);

// A line of the DOS form Windows servers send ("12-21-26  04:46AM  <DIR>  name").
bool readDosLine(const char* line, size_t length, LineFields& fields);

// Helpers shared by the two readers, inline: they run for every column of
// every line, and the calls alone were a tenth of the parser's time.
struct Token {
  size_t begin = 0, end = 0;
};

// The next blank-separated token at or after `from`; false when none is left.
inline bool nextToken(const char* line, size_t length, size_t from, Token& token) {
  size_t i = from;
  while (i < length && line[i] == ' ') ++i;
  if (i >= length) return false;
  token.begin = i;
  while (i < length && line[i] != ' ') ++i;
  token.end = i;
  return true;
}

inline bool allDigits(const char* line, Token token) {
  if (token.begin == token.end) return false;
  for (size_t i = token.begin; i < token.end; ++i)
    if (line[i] < '0' || line[i] > '9') return false;
  return true;
}

// Decimal value of line[begin, end), all digits; false when beyond 64 bits.
inline bool readNumber(const char* line, size_t begin, size_t end, uint64_t& value) {
  value = 0;
  size_t i = begin;
  // Nineteen digits can never overflow; only longer numbers need the check.
  for (const size_t safe = end - begin < 19 ? end : begin + 19; i < safe; ++i)
    value = value * 10 + static_cast<unsigned>(line[i] - '0');
  for (; i < end; ++i) {
    const unsigned digit = static_cast<unsigned>(line[i] - '0');
    if (value > (UINT64_MAX - digit) / 10) return false;
    value = value * 10 + digit;
  }
  return true;
}

// The size column: a number, a negative one, or no number.
void readSize(const char* line, Token token, LineFields& fields);

}  // namespace listing
