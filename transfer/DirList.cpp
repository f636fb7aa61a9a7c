#include "transfer/DirList.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <sstream>

#include "log/CLog.h"
#include "platform/file_time.h"
#include "transfer/MonthTable.h"

namespace {

constexpr size_t kNone = std::string::npos;

// The field helpers work inside [.., end) only, so a short line can never
// borrow fields from the line after it.
size_t findBlank(const std::string& text, size_t from, size_t end) {
  if (from == kNone) return kNone;
  for (size_t i = from; i < end; ++i) {
    if (text[i] == ' ') return i;
  }
  return kNone;
}

size_t skipBlanks(const std::string& text, size_t from, size_t end) {
  if (from == kNone) return kNone;
  for (size_t i = from; i < end; ++i) {
    if (text[i] != ' ') return i;
  }
  return kNone;
}

// Leading decimal digits of text[from, to); saturates instead of wrapping so
// an absurd field can never turn into a plausible small value.
uint64_t leadingNumber(const std::string& text, size_t from, size_t to) {
  uint64_t value = 0;
  for (size_t i = from; i < to && text[i] >= '0' && text[i] <= '9'; ++i) {
    const unsigned digit = static_cast<unsigned>(text[i] - '0');
    if (value > (UINT64_MAX - digit) / 10) return UINT64_MAX;
    value = value * 10 + digit;
  }
  return value;
}

int leadingInt(const std::string& text, size_t from, size_t to) {
  const uint64_t value = leadingNumber(text, from, to);
  return value > 1000000 ? 1000000 : static_cast<int>(value);
}

bool isSafeName(const std::string& name) {
  if (name.empty() || (name[0] == '.' && (name.size() == 1 || (name.size() == 2 && name[1] == '.')))) return false;
  if (name.find('/') != kNone || name.find('\0') != kNone) return false;
#if defined(_WIN32)
  if (name.find('\\') != kNone) return false;
#endif
  return true;
}

std::string printable(const std::string& name) {
  std::string out;
  for (char c : name) {
    if (c == '\0') {
      out += "\\0";
    } else {
      out += c;
    }
  }
  return out;
}

// The UTC year a file time falls in.
int utcYearOf(uint64_t fileTime) {
  constexpr uint64_t kTicksPerYear = 365ull * 86400 * 10000000;
  int year = 1601 + static_cast<int>(fileTime / kTicksPerYear);
  auto startOf = [](int y) {
    host::CalendarTime jan1;
    jan1.year = y;
    uint64_t value = 0;
    host::calendarToFileTime(jan1, value);
    return value;
  };
  while (year > 1601 && startOf(year) > fileTime) --year;
  while (year < 30827 && startOf(year + 1) <= fileTime) ++year;
  return year;
}

uint64_t systemNow() {
  using namespace std::chrono;
  const int64_t ticks = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count() * 10;
  return static_cast<uint64_t>(ticks + 11644473600LL * 10000000);
}

bool isBlankLine(const std::string& text, size_t begin, size_t end) {
  return skipBlanks(text, begin, end) == kNone;
}

}  // namespace

bool DirList::parseLine(const std::string& text, size_t begin, size_t end, bool withGroup, DirEntry& entry) {
  if (end - begin < 10) return false;

  static const char kLetters[] = "rwxrwxrwx";
  uint32_t mode = 0;
  for (int k = 0; k < 9; ++k) {
    if (text[begin + 1 + k] == kLetters[k]) mode |= 0400u >> k;
  }

  size_t p = skipBlanks(text, findBlank(text, begin, end), end);  // link count
  p = skipBlanks(text, findBlank(text, p, end), end);              // owner
  if (withGroup) p = skipBlanks(text, findBlank(text, p, end), end);
  p = skipBlanks(text, findBlank(text, p, end), end);  // size
  if (p == kNone) return false;
  size_t q = findBlank(text, p, end);
  const uint64_t size = leadingNumber(text, p, q == kNone ? end : q);

  p = skipBlanks(text, q, end);  // month
  if (p == kNone) return false;
  q = findBlank(text, p, end);
  const int month = monthNumber(text.data() + p, (q == kNone ? end : q) - p);

  p = skipBlanks(text, q, end);  // day
  if (p == kNone) return false;
  q = findBlank(text, p, end);
  const int day = leadingInt(text, p, q == kNone ? end : q);

  p = skipBlanks(text, q, end);  // year, or hh:mm of the current year
  if (p == kNone) return false;
  q = findBlank(text, p, end);
  const size_t tokenEnd = q == kNone ? end : q;
  host::CalendarTime when;
  when.month = month;
  when.day = day;
  // Looking for the colon beyond the token would scan the rest of the
  // listing for every line that shows a year: time growing with the square
  // of the listing's size.
  const size_t colon = std::find(text.begin() + p, text.begin() + tokenEnd, ':') - text.begin();
  if (colon < tokenEnd) {
    when.year = mCurrentYear;
    when.hour = leadingInt(text, p, colon);
    when.minute = leadingInt(text, colon + 1, tokenEnd);
  } else {
    when.year = leadingInt(text, p, tokenEnd);
  }

  uint64_t local = 0;
  if (int error = host::calendarToFileTime(when, local)) {
    getLog() << "E1:" << error << endDebug;
    return false;
  }
  uint64_t utc = 0;
  if (int error = localToUtc(local, utc)) {
    getLog() << "E2:" << error << endDebug;
    return false;
  }

  p = skipBlanks(text, q, end);  // the name: the rest of the line, inner and trailing blanks kept
  if (p == kNone) return false;
  std::string name = text.substr(p, end - p);

  uint32_t attributes = host::kAttrNormal;
  const char type = text[begin];
  if (type == 'd') {
    attributes = host::kAttrDirectory;
  } else if (type == 'l') {
    const size_t arrow = name.find(" -> ");
    if (arrow == kNone) return false;
    const std::string target = name.substr(arrow + 4);
    // The host cannot resolve a link; a target that looks like a path is
    // most likely a directory, and showing it as one lets the user enter it.
    if (target == "." || target == ".." || target.find('/') != kNone || target.find('\\') != kNone) {
      attributes = host::kAttrDirectory;
    }
    name.erase(arrow);
    mode += 0120000;
  }

  entry.mAttributes = attributes;
  entry.mMode = mode;
  entry.mTime = utc;
  entry.mSize = size;
  entry.mName = std::move(name);
  return true;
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
  mExpectGroup = 1;
  // Asking the clock and the time zone once per listing instead of once per
  // line: a fifth of the parser's time went into them.
  mNow = mNowOverride != 0 ? mNowOverride : systemNow();
  mCurrentYear = utcYearOf(mNow);
  mShiftKnown = false;
  // The layout is settled by the first line that parses, in either layout;
  // after that a line that does not fit fails alone and cannot drag the
  // rest of the listing into the wrong layout.
  mLayoutSettled = false;
}

void DirList::parseLines(const std::string& text, size_t from, size_t to, DirEntryList& entries) {
  size_t i = from;
  while (i < to) {
    // memchr, not find_first_of: the latter tests every byte against the set
    // one call at a time, which was a third of the parser's time.
    const char* base = text.data();
    const char* newline = static_cast<const char*>(std::memchr(base + i, '\n', to - i));
    const size_t next = newline == nullptr ? kNone : static_cast<size_t>(newline - base);
    const size_t lineEnd = next == kNone ? to : next;
    const char* cr = static_cast<const char*>(std::memchr(base + i, '\r', lineEnd - i));
    const size_t end = cr == nullptr ? lineEnd : static_cast<size_t>(cr - base);

    // No trace per line: even a discarded one costs a formatted copy of it.
    if (text.compare(i, 5, "total") != 0 && !isBlankLine(text, i, end)) {
      DirEntry entry;
      bool parsed = parseLine(text, i, end, mExpectGroup != 0, entry);
      if (!parsed && !mLayoutSettled) {
        parsed = parseLine(text, i, end, mExpectGroup == 0, entry);
        if (parsed) mExpectGroup = !mExpectGroup;
      }
      if (parsed) mLayoutSettled = true;
      if (!parsed) {
        getLog().debug("DirList::parseData: line not understood");
      } else if (!isSafeName(entry.mName)) {
        getLog().log("DirList::parseData: dropped the entry '" + printable(entry.mName) +
                     "': its name would lead out of the listed folder");
      } else {
        entries.push_back(std::move(entry));
      }
    }
    i = next == kNone ? to : next + 1;
  }
}

void DirList::endListing() { getLog().debug("->parseData.Done"); }

void DirList::parseData(const std::string& text, DirEntryList& entries) {
  beginListing();
  parseLines(text, 0, text.size(), entries);
  endListing();
}
