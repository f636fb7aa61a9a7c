/*
 * Splits a listing line into blank-separated tokens and classifies the one that holds the size.
 * Tokens are begin and end positions in the caller's line, with end one past the last character,
 * so no text is copied.
 */
#include "transfer/listing_line.h"

namespace listing {

bool nextToken(const char* line, size_t length, size_t from, Token& token) {
  size_t i = from;
  while (i < length && line[i] == ' ') ++i;
  // Only blanks were left; `token` keeps its earlier value.
  if (i >= length) return false;
  token.begin = i;
  while (i < length && line[i] != ' ') ++i;
  token.end = i;
  return true;
}

bool allDigits(const char* line, Token token) {
  if (token.begin == token.end) return false;
  for (size_t i = token.begin; i < token.end; ++i)
    if (line[i] < '0' || line[i] > '9') return false;
  return true;
}

// Expects digits only, which readSize() ensures through allDigits(). On overflow `value` holds a
// partial result, so readSize() resets the size to 0.
bool readNumber(const char* line, size_t begin, size_t end, uint64_t& value) {
  value = 0;
  for (size_t i = begin; i < end; ++i) {
    const unsigned digit = static_cast<unsigned>(line[i] - '0');
    if (value > (UINT64_MAX - digit) / 10) return false;
    value = value * 10 + digit;
  }
  return true;
}

void readSize(const char* line, Token token, LineFields& fields) {
  fields.sizeBegin = token.begin;
  fields.sizeEnd = token.end;
  fields.size = 0;
  if (allDigits(line, token)) {
    fields.sizeKind = readNumber(line, token.begin, token.end, fields.size) ? SizeKind::kNumber : SizeKind::kOutOfRange;
    if (fields.sizeKind != SizeKind::kNumber) fields.size = 0;
    return;
  }
  // Skips a possible minus sign: "-5" is a number out of range, while "-" alone leaves no digits
  // and is not a number.
  const Token magnitude{token.begin + 1, token.end};
  fields.sizeKind = line[token.begin] == '-' && allDigits(line, magnitude) ? SizeKind::kOutOfRange : SizeKind::kNotANumber;
}

}  // namespace listing
