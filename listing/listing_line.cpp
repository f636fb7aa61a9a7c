/*
 * Classifies a size column for both line readers; the size stays 0 unless the digits fit in 64
 * bits.
 */
#include "listing/listing_line.h"

namespace listing {

void readSize(const char* line, Token token, LineFields& fields) {
  fields.sizeBegin = token.begin;
  fields.sizeEnd = token.end;
  fields.size = 0;
  if (allDigits(line, token)) {
    uint64_t value = 0;
    const bool inRange = readNumber(line, token.begin, token.end, value);
    fields.sizeKind = inRange ? SizeKind::kNumber : SizeKind::kOutOfRange;
    if (inRange) fields.size = value;
    return;
  }
  // "-5" counts as out of range, but a lone "-" leaves no digits and is not a number.
  const Token magnitude{token.begin + 1, token.end};
  fields.sizeKind = line[token.begin] == '-' && allDigits(line, magnitude) ? SizeKind::kOutOfRange : SizeKind::kNotANumber;
}

}  // namespace listing
