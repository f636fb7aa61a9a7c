/*
 * Has MlsdList fill the entry from the first line that starts with a blank, then walks that line's
 * facts again to note which were given.
 */
#include "ftp/file_facts.h"

#include <cctype>

#include "listing/MlsdList.h"

namespace {

bool lowerEquals(const std::string& text, size_t from, size_t to, const char* word) {
  size_t i = from;
  for (; i < to && *word != '\0'; ++i, ++word)
    if (static_cast<char>(std::tolower(static_cast<unsigned char>(text[i]))) != *word) return false;
  // Both must run out together: neither "siz" nor "sizes" equals "size".
  return i == to && *word == '\0';
}

}  // namespace

bool readFileFacts(const std::vector<std::string>& lines, FileFacts& facts) {
  for (const std::string& line : lines) {
    if (line.empty() || line[0] != ' ') continue;
    if (MlsdList::readLine(line, 1, line.size(), facts.entry) != MlsdList::LineKind::kEntry) return false;
    // The blank after the facts bounds the walk, so a ";" or "=" in the file's name is not read as
    // a fact.
    const size_t name = line.find(' ', 1);
    for (size_t p = 1; p < name;) {
      const size_t semicolon = line.find(';', p);
      const size_t equals = line.find('=', p);
      if (semicolon == std::string::npos || semicolon > name) break;
      if (equals < semicolon) {
        facts.sizeGiven = facts.sizeGiven || lowerEquals(line, p, equals, "size");
        facts.modeGiven = facts.modeGiven || lowerEquals(line, p, equals, "unix.mode");
      }
      p = semicolon + 1;
    }
    return true;
  }
  return false;
}
