/*
 * Converts between the server's digit string and host file times. parse checks the layout itself
 * and leaves the calendar arithmetic to the platform helper, while format does its own through
 * civilFromDays. Fractions are read to the millisecond but not written, so a round trip can lose
 * up to a second.
 */
#include "ftp/server_time.h"

#include <cstdio>

#include "platform/file_time.h"

namespace server_time {
namespace {

constexpr uint64_t kUnitsPerSecond = 10000000ull;
constexpr uint64_t kSecondsPerDay = 86400ull;

// Needs exactly count digits and fails at the end of the text, so callers may pass positions
// beyond it. On failure value holds a partial number.
bool digits(const std::string& text, size_t from, size_t count, int& value) {
  value = 0;
  for (size_t i = from; i < from + count; ++i) {
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

// Days since 1601-01-01 to a civil date (proleptic Gregorian).
void civilFromDays(int64_t daysSince1601, int& year, int& month, int& day) {
  // Shift to days since 0000-03-01, where leap days fall at a year's end.
  const int64_t z = daysSince1601 + 584694;
  // The Gregorian calendar repeats every 400 years, which is 146097 days. Day 0 gives z = 584694,
  // era 4 and dayOfEra 306.
  const int64_t era = z / 146097;
  const int64_t dayOfEra = z - era * 146097;
  // Takes out the leap days so that dividing by 365 gives the year. The era's last day, 146096,
  // becomes 145999 and yields 399, not 400.
  const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  // Months count from March as 0, and five of them span 153 days. Day 306 gives month 10, which is
  // January, with day 1.
  const int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
  day = static_cast<int>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
  month = static_cast<int>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
  // January and February belong to the year that began the March before, hence the added 1: day 0
  // gives 0 + 1600 + 1 = 1601.
  year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
}

}  // namespace

bool parse(const std::string& text, uint64_t& fileTime) {
  size_t start = 0;
  while (start < text.size() && text[start] == ' ') ++start;
  host::CalendarTime time;
  if (!digits(text, start, 4, time.year) || !digits(text, start + 4, 2, time.month) ||
      !digits(text, start + 6, 2, time.day) || !digits(text, start + 8, 2, time.hour) ||
      !digits(text, start + 10, 2, time.minute) || !digits(text, start + 12, 2, time.second))
    return false;
  size_t end = start + 14;
  if (end < text.size() && text[end] == '.') {
    int fraction = 0;
    size_t count = 0;
    while (end + 1 + count < text.size() && text[end + 1 + count] >= '0' && text[end + 1 + count] <= '9') {
      // Digits after the third are checked but not used, so ".1239" gives 123.
      if (count < 3) fraction = fraction * 10 + (text[end + 1 + count] - '0');
      ++count;
    }
    if (count == 0) return false;
    // Scales short fractions to milliseconds: ".5" becomes 500.
    for (size_t i = count; i < 3; ++i) fraction *= 10;
    time.millisecond = fraction;
    end += 1 + count;
  }
  while (end < text.size() && (text[end] == ' ' || text[end] == '\r')) ++end;
  if (end != text.size()) return false;
  // Only digits have been checked so far; whether they form a real date is decided by this call's
  // result.
  return host::calendarToFileTime(time, fileTime) == 0;
}

std::string format(uint64_t fileTime) {
  const uint64_t seconds = fileTime / kUnitsPerSecond;
  int year = 0, month = 0, day = 0;
  civilFromDays(static_cast<int64_t>(seconds / kSecondsPerDay), year, month, day);
  // A 64-bit file time reaches far past 9999, where the year would take a fifth digit and shift
  // the fields after it.
  if (year < 1601 || year > 9999) return std::string();
  const uint64_t inDay = seconds % kSecondsPerDay;
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", year, month, day, static_cast<int>(inDay / 3600),
                static_cast<int>(inDay / 60 % 60), static_cast<int>(inDay % 60));
  return text;
}

}  // namespace server_time
