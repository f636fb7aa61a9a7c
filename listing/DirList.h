// Parser of directory listings (the text a server sends for "LIST"): Unix
// long listings, with or without the group column, and the DOS form of
// Windows servers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/DirEntry.h"
#include "listing/ListingParser.h"

namespace listing {
struct LineFields;
}

class DirList : public ListingParser {
 public:
  // Appends one DirEntry per understood line of `text` to `entries`, in the
  // server's order; never clears or reorders `entries`. Lines that are not
  // understood are dropped (and traced). Entries the host could not handle
  // are left out with a line in the host log: a name that could leave the
  // listed folder once the host turns it into a local path (".", "..", a
  // name holding "/" or a zero byte, and "\" on Windows), a name holding a
  // carriage return, a name longer than the host's name buffer. An entry
  // whose date cannot be read is kept with no time. Needs MonthTable to be
  // initialised.
  //
  // Layout: the first understood line decides it for the listing. A Unix
  // line is read with the group column and, while no line has been
  // understood, once more without it; a line starting with a digit is read
  // in the DOS form. A later line that does not fit the listing's layout is
  // dropped on its own.
  void parseData(const std::string& text, DirEntryList& entries);

  // The same parse for a listing that arrives in pieces. beginListing()
  // starts a listing (layout and clock as parseData starts them); each
  // parseLines() call takes whole lines of text[from, to), which must end at
  // a line feed or at the end of the listing; parseLine() takes one line
  // without its line feed; endListing() closes the trace. The same lines in
  // any number of calls give the same entries as one parseData.
  void beginListing() override;
  void parseLines(const std::string& text, size_t from, size_t to, DirEntryList& entries);
  void parseLine(const char* line, size_t length, DirEntryList& entries) override;
  void endListing() override;
  bool noLineRead() const override { return mLinesRead == 0 && mLinesNotRead != 0; }

  // The moment taken as "now" for the listings that follow, a UTC file
  // time; 0 (the default) reads the system clock when a listing starts.
  // Dates shown with a time of day and no year lie before it (or at most a
  // day after it, for clocks and time zones that differ).
  void setNow(uint64_t utcFileTime) { mNowOverride = utcFileTime; }

 private:
  enum class Layout { kUnknown, kUnixWithGroup, kUnixWithoutGroup, kDos };

  // Finds the columns in the listing's layout, settling it on the first
  // line that fits. False when the line fits no layout.
  bool readLine(const char* line, size_t length, listing::LineFields& fields);
  // False (with a log line) for an entry the host must not be shown.
  bool acceptName(const char* line, size_t length, const listing::LineFields& fields);
  uint64_t fileTimeOf(const listing::LineFields& fields);
  // Local calendar time to UTC file time; false when no such time exists.
  bool toUtc(int year, const listing::LineFields& fields, uint64_t& utc);

  // host::localFileTimeToUtc with the shift it gave for the first line of
  // the listing: it shifts by the offset in force now, the same for every
  // line. Falls back to the call where the shift would leave the range.
  int localToUtc(uint64_t local, uint64_t& utc);

  Layout mLayout = Layout::kUnknown;
  size_t mLinesRead = 0;     // lines of this listing that fit a layout
  size_t mLinesNotRead = 0;  // lines that fit none
  uint64_t mNowOverride = 0;
  uint64_t mNow = 0;        // "now" of the listing being parsed, a UTC file time
  int mCurrentYear = 1970;  // UTC year of mNow
  bool mNextYearNear = false;  // mNow lies within two days of the next year
  bool mShiftKnown = false;
  int64_t mShift = 0;  // local minus UTC, in file-time units
};
