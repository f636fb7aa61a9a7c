/*
 * Walks XML text byte by byte and gives the position of the first "&" that begins no reference. At
 * each position findBare looks for the opening of an exempt section and moves past its end;
 * otherwise a reference length of 0 at an "&" ends the search. Without a hit, *line and *column
 * keep their values.
 */
#include "connections/xml_ampersands.h"

#include <cctype>
#include <cstring>

namespace xml_ampersands {
namespace {

bool startsWith(const std::string& text, size_t at, const char* prefix) {
  return text.compare(at, std::strlen(prefix), prefix) == 0;
}

// Length of the reference that starts at the "&" at `at`, or 0 for none.
size_t referenceLength(const std::string& text, size_t at) {
  for (const char* name : {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"})
    if (startsWith(text, at, name)) return std::strlen(name);
  size_t i = at + 1;
  if (i >= text.size() || text[i] != '#') return 0;
  ++i;
  const bool hex = i < text.size() && text[i] == 'x';
  if (hex) ++i;
  const size_t digits = i;
  while (i < text.size() && (hex ? std::isxdigit(static_cast<unsigned char>(text[i]))
                                 : std::isdigit(static_cast<unsigned char>(text[i]))))
    ++i;
  // For "&#38;" at 0 the digits begin at 2, the loop stops on the ";" at 4 and the result is 5;
  // "&#;" has no digit and gives 0.
  return i > digits && i < text.size() && text[i] == ';' ? i + 1 - at : 0;
}

}  // namespace

bool findBare(const std::string& text, int* line, int* column) {
  static const struct {
    const char* open;
    const char* close;
  } kSkipped[] = {{"<!--", "-->"}, {"<![CDATA[", "]]>"}, {"<?", "?>"}};
  int currentLine = 1, currentColumn = 1;
  for (size_t i = 0; i < text.size();) {
    size_t skipTo = 0;
    for (const auto& skipped : kSkipped)
      if (startsWith(text, i, skipped.open)) {
        size_t end = text.find(skipped.close, i + std::strlen(skipped.open));
        // A section that is never closed runs to the end of the text.
        skipTo = end == std::string::npos ? text.size() : end + std::strlen(skipped.close);
      }
    if (skipTo == 0 && text[i] == '&' && referenceLength(text, i) == 0) {
      *line = currentLine;
      *column = currentColumn;
      return true;
    }
    const size_t next = skipTo != 0 ? skipTo : i + 1;
    // Skipped sections are walked too, so that their newlines count towards the position.
    for (; i < next; ++i) {
      if (text[i] == '\n') {
        ++currentLine;
        currentColumn = 1;
      } else {
        ++currentColumn;
      }
    }
  }
  return false;
}

}  // namespace xml_ampersands
