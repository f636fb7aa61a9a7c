// Parser of machine listings (the text a server sends for "MLSD").
//
// Each line is "fact=value;fact=value; name": the facts, a single blank,
// then the name exactly as the server has it (leading and trailing blanks
// and ";" included). Times are UTC.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "base/DirEntry.h"
#include "listing/ListingParser.h"

class MlsdList : public ListingParser {
 public:
  enum class LineKind {
    kEntry,      // `entry` holds a listed file, directory or link
    kSelf,       // the listed folder itself or its parent ("cdir", "pdir")
    kMalformed,  // not a machine-listing line
  };

  // Reads text[begin, end), one line without its line end. Never looks
  // outside the range. A file's size that is no number in range reads as 0;
  // its text then goes to *unreadableSize when given.
  static LineKind readLine(const std::string& text, size_t begin, size_t end, DirEntry& entry,
                           std::optional<std::string>* unreadableSize = nullptr);

  // The same streaming shape as DirList: beginListing(), then parseLines()
  // with whole lines (each range ends at a line feed or at the listing's
  // end), then endListing(). Appends entries in the server's order; leaves
  // out, with a line in the host log, names that could lead out of the
  // listed folder or that the host cannot hold, and lines that do not parse.
  void beginListing() override;
  void parseLines(const std::string& text, size_t from, size_t to, DirEntryList& entries);
  void parseLine(const char* line, size_t length, DirEntryList& entries) override;
  void endListing() override;
  bool noLineRead() const override { return mRead == 0 && mMalformed != 0; }
  void parseData(const std::string& text, DirEntryList& entries);

 private:
  // Parses text[begin, end), one line without its line end, into `entries`.
  void takeLine(const std::string& text, size_t begin, size_t end, DirEntryList& entries);

  size_t mMalformed = 0;  // lines not understood in this listing
  size_t mRead = 0;       // lines understood (entries, the folder itself)
};
