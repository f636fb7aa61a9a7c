#include "listing/DirList.h"

#include <chrono>
#include <cstdint>
#include <cstring>

#include "listing/listing_line.h"
#include "listing/listing_names.h"
#include "log/CLog.h"
#include "platform/file_time.h"

namespace {

constexpr uint64_t kTicksPerSecond = 10000000;
constexpr uint64_t kDay = 86400 * kTicksPerSecond;

bool isBlankLine(const char* line, size_t length) {
  for (size_t i = 0; i < length; ++i)
    if (line[i] != ' ') return false;
  return true;
}

uint64_t startOfYear(int year) {
  host::CalendarTime jan1;
  jan1.year = year;
  uint64_t value = 0;
  host::calendarToFileTime(jan1, value);
  return value;
}

// The UTC year a file time falls in.
int utcYearOf(uint64_t fileTime) {
  constexpr uint64_t kTicksPerYear = 365ull * kDay;
  int year = 1601 + static_cast<int>(fileTime / kTicksPerYear);
  while (year > 1601 && startOfYear(year) > fileTime) --year;
  while (year < 30827 && startOfYear(year + 1) <= fileTime) ++year;
  return year;
}

uint64_t systemNow() {
  using namespace std::chrono;
  const int64_t micros = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
  return static_cast<uint64_t>(micros * 10 + 11644473600LL * static_cast<int64_t>(kTicksPerSecond));
}

}  // namespace

bool DirList::readLine(const char* line, size_t length, listing::LineFields& fields) {
  if (line[0] >= '0' && line[0] <= '9') {
    // No Unix line starts with a digit: its first column is the file type.
    if (mLayout != Layout::kUnknown && mLayout != Layout::kDos) return false;
    if (!listing::readDosLine(line, length, fields)) return false;
    mLayout = Layout::kDos;
    return true;
  }
  switch (mLayout) {
    case Layout::kDos:
      return false;
    case Layout::kUnixWithGroup:
      return listing::readUnixLine(line, length, true, fields);
    case Layout::kUnixWithoutGroup:
      return listing::readUnixLine(line, length, false, fields);
    case Layout::kUnknown:
      break;
  }
  if (listing::readUnixLine(line, length, true, fields)) {
    mLayout = Layout::kUnixWithGroup;
  } else if (listing::readUnixLine(line, length, false, fields)) {
    mLayout = Layout::kUnixWithoutGroup;
  } else {
    return false;
  }
  return true;
}

bool DirList::acceptName(const char* line, size_t lineLength, const listing::LineFields& f) {
  const char* name = line + f.nameBegin;
  const size_t length = f.nameEnd - f.nameBegin;
  const size_t maxName = static_cast<size_t>(host::kMaxPath - 1);
  // Cut there, the name would be another file's, or shared by two files.
  if (length > maxName) {
    getLog() << "DirList::parseData: left out the entry '" << listing_names::printable(name, length, 60) << "': its name of "
             << length << " bytes is longer than the host's " << maxName << " bytes" << endLog;
    return false;
  }
  // The server sent a CR inside the name; the host would show a name cut
  // at it, which names another file.
  if (std::memchr(name, '\r', lineLength - f.nameBegin) != nullptr) {
    getLog() << "DirList::parseData: left out the entry '" << listing_names::printable(name, length)
             << "': its name holds a carriage return" << endLog;
    return false;
  }
  return true;
}

bool DirList::toUtc(int year, const listing::LineFields& f, uint64_t& utc) {
  host::CalendarTime when;
  when.year = year;
  when.month = f.month;
  when.day = f.day;
  when.hour = f.hour;
  when.minute = f.minute;
  uint64_t local = 0;
  return host::calendarToFileTime(when, local) == 0 && localToUtc(local, utc) == 0;
}

uint64_t DirList::fileTimeOf(const listing::LineFields& f) {
  uint64_t utc = 0;
  if (!f.timeOfDay) return toUtc(f.year, f, utc) ? utc : host::kNoTime;
  // `ls` shows hh:mm for the last six months: the latest year that does not
  // put the date more than a day past now. The next year only counts when
  // it begins within a day or two (a server a time zone ahead).
  const int years[3] = {mCurrentYear + 1, mCurrentYear, mCurrentYear - 1};
  for (int k = mNextYearNear ? 0 : 1; k < 3; ++k) {
    if (toUtc(years[k], f, utc) && utc <= mNow + kDay) return utc;
  }
  return host::kNoTime;
}

int DirList::localToUtc(uint64_t local, uint64_t& utc) {
  if (mShiftKnown && local <= static_cast<uint64_t>(INT64_MAX) && static_cast<int64_t>(local) >= mShift) {
    utc = static_cast<uint64_t>(static_cast<int64_t>(local) - mShift);
    return 0;
  }
  const int error = host::localFileTimeToUtc(local, utc);
  if (error == 0) {
    mShift = static_cast<int64_t>(local) - static_cast<int64_t>(utc);
    mShiftKnown = true;
  }
  return error;
}

void DirList::beginListing() {
  getLog().debug("->parseData");
  // The layout is settled by the first line that parses; after that a line
  // that does not fit fails alone and cannot drag the rest of the listing
  // into the wrong layout.
  mLayout = Layout::kUnknown;
  mLinesRead = 0;
  mLinesNotRead = 0;
  // Asking the clock and the time zone once per listing instead of once per
  // line: both are system calls, and a listing has many lines.
  mNow = mNowOverride != 0 ? mNowOverride : systemNow();
  mCurrentYear = utcYearOf(mNow);
  mNextYearNear = mNow + 2 * kDay >= startOfYear(mCurrentYear + 1);
  mShiftKnown = false;
}

void DirList::parseLine(const char* line, size_t length, DirEntryList& entries) {
  if (length > 0 && line[length - 1] == '\r') --length;
  // No trace per line: even a discarded one costs a formatted copy of it.
  if (isBlankLine(line, length) || (length >= 5 && std::memcmp(line, "total", 5) == 0)) return;
  listing::LineFields f;
  if (!readLine(line, length, f)) {
    getLog().debug("DirList::parseData: line not understood");
    ++mLinesNotRead;
    return;
  }
  ++mLinesRead;
  if (!acceptName(line, length, f)) return;
  const char* name = line + f.nameBegin;
  const size_t nameLength = f.nameEnd - f.nameBegin;
  if (listing_names::leadsOutOfFolder(name, nameLength)) {
    getLog() << "DirList::parseData: dropped the entry '" << listing_names::printable(name, nameLength)
             << "': its name would lead out of the listed folder" << endLog;
    return;
  }
  if (f.sizeKind == listing::SizeKind::kOutOfRange || f.sizeKind == listing::SizeKind::kNotANumber) {
    getLog() << "DirList::parseData: the size '" << listing_names::printable(line + f.sizeBegin, f.sizeEnd - f.sizeBegin, 30)
             << "' of '" << listing_names::printable(name, nameLength) << "' is not a number in range; shown as 0" << endLog;
  }
  // Built in place: moving an entry in costs as much as parsing its date.
  entries.emplace_back();
  DirEntry& entry = entries.back();
  entry.mName.assign(name, nameLength);
  entry.mAttributes = f.type == 'd' ? host::kAttrDirectory : host::kAttrNormal;
  entry.mMode = f.mode;
  entry.mHasMode = f.hasMode;
  entry.mSize = f.sizeKind == listing::SizeKind::kNumber ? f.size : 0;
  entry.mTime = fileTimeOf(f);
  if (entry.mTime != host::kNoTime) entry.mTimeDetail = f.dayOnly ? TimeDetail::kDay : TimeDetail::kMinute;
  if (f.ownerEnd > f.ownerBegin) entry.mOwner.assign(line + f.ownerBegin, f.ownerEnd - f.ownerBegin);
  if (f.groupEnd > f.groupBegin) entry.mGroup.assign(line + f.groupBegin, f.groupEnd - f.groupBegin);
  if (f.type == 'l') {
    // A long listing does not say what a link points to: shown as a file,
    // which the host can still try to enter.
    entry.mMode += 0120000;
    entry.mLinkTarget.assign(line + f.targetBegin, length - f.targetBegin);
  }
}

void DirList::parseLines(const std::string& text, size_t from, size_t to, DirEntryList& entries) {
  const char* base = text.data();
  size_t i = from;
  while (i < to) {
    const char* newline = static_cast<const char*>(std::memchr(base + i, '\n', to - i));
    const size_t end = newline == nullptr ? to : static_cast<size_t>(newline - base);
    parseLine(base + i, end - i, entries);
    i = end + 1;
  }
}

void DirList::endListing() { getLog().debug("->parseData.Done"); }

void DirList::parseData(const std::string& text, DirEntryList& entries) {
  beginListing();
  parseLines(text, 0, text.size(), entries);
  endListing();
}
