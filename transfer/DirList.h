// Parser of Unix long listings (the text a server sends for "LIST").
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/DirEntry.h"

class DirList {
 public:
  // Appends one DirEntry per understood line of `text` to `entries`, in the
  // server's order; never clears or reorders `entries`. Lines that are not
  // understood are dropped (and traced); so are entries whose name could
  // leave the listed folder once the host turns it into a local path (".",
  // "..", a name holding "/" or a zero byte, and "\" on Windows), with a
  // line in the host log. Needs MonthTable to be initialised.
  //
  // Layout: lines are read with the group column; until one line has been
  // understood, a line that fails is tried once more without it, and if that
  // succeeds every later line is read without it. Any other line that does
  // not fit is dropped on its own and leaves the layout as it was.
  void parseData(const std::string& text, DirEntryList& entries);

  // The same parse for a listing that arrives in pieces, so that lines are
  // parsed while the rest is still on its way. beginListing() starts a
  // listing (layout and clock as parseData starts them); each parseLines()
  // call takes whole lines of text[from, to), which must end at a line feed
  // or at the end of the listing; endListing() closes the trace. The same
  // lines in any number of calls give the same entries as one parseData.
  void beginListing();
  void parseLines(const std::string& text, size_t from, size_t to, DirEntryList& entries);
  void endListing();

 private:
  // Parses text[begin, end) (one line without its line end) into `entry`.
  // Never looks outside the range. False when the line does not fit.
  bool parseLine(const std::string& text, size_t begin, size_t end, bool withGroup, DirEntry& entry);

  // host::localFileTimeToUtc with the shift it gave for the first line of
  // the listing: it shifts by the offset in force now, the same for every
  // line. Falls back to the call where the shift would leave the range.
  int localToUtc(uint64_t local, uint64_t& utc);

  int mExpectGroup = 1;  // reading lines with the group column
  bool mLayoutSettled = false;  // a line has parsed in one of the layouts
  int mCurrentYear = 1970;  // UTC year when parseData started: lines with hh:mm
  bool mShiftKnown = false;
  int64_t mShift = 0;  // local minus UTC, in file-time units
};
