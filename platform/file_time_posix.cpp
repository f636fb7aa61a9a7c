/*
 * Does the calendar and time-zone arithmetic for file times on POSIX systems in signed 64-bit
 * numbers. A calendar time is checked field by field, turned into days since 1970, moved to the
 * 1601 epoch and scaled to 100 ns ticks. The shift to UTC takes its offset from the C library for
 * the present moment. Results are written only after the checks have passed.
 */
#include "platform/file_time.h"

#include <cerrno>
#include <ctime>

namespace host {
namespace {

constexpr int64_t kTicksPerSecond = 10000000;
// Days from 1601-01-01 to 1970-01-01.
constexpr int64_t kDaysFrom1601To1970 = 134774;

bool isLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonth(int year, int month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeap(year) ? 29 : kDays[month - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's
// days_from_civil), exact for every year a file time can hold.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years run from March, which puts the leap day last: 1970-01-01 becomes year 1969, era 4, day
  // 135080 of the era, and 4 * 146097 + 135080 - 719468 = 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

}  // namespace

int calendarToFileTime(const CalendarTime& t, uint64_t& out) {
  // The month range must be tested before daysInMonth, which uses the month as an array index.
  if (t.year < 1601 || t.year > 30827 || t.month < 1 || t.month > 12 || t.day < 1 ||
      t.day > daysInMonth(t.year, t.month) || t.hour < 0 || t.hour > 23 || t.minute < 0 ||
      t.minute > 59 || t.second < 0 || t.second > 59 || t.millisecond < 0 || t.millisecond > 999) {
    return EINVAL;
  }
  const int64_t days = daysFromCivil(t.year, static_cast<unsigned>(t.month), static_cast<unsigned>(t.day)) +
                       kDaysFrom1601To1970;
  const int64_t seconds = days * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
  out = static_cast<uint64_t>(seconds * kTicksPerSecond + static_cast<int64_t>(t.millisecond) * 10000);
  return 0;
}

int localFileTimeToUtc(uint64_t local, uint64_t& utc) {
  const time_t now = time(nullptr);
  struct tm parts;
  if (localtime_r(&now, &parts) == nullptr) return errno != 0 ? errno : EINVAL;
  // tm_gmtoff is seconds east of UTC: local = utc + offset.
  const int64_t offset = static_cast<int64_t>(parts.tm_gmtoff) * kTicksPerSecond;
  // A larger value would turn negative in the signed subtraction below.
  if (local > static_cast<uint64_t>(INT64_MAX)) return EINVAL;
  const int64_t shifted = static_cast<int64_t>(local) - offset;
  if (shifted < 0) return EINVAL;
  utc = static_cast<uint64_t>(shifted);
  return 0;
}

int currentUtcYear() {
  const time_t now = time(nullptr);
  struct tm parts;
  if (gmtime_r(&now, &parts) == nullptr) return 1970;
  return parts.tm_year + 1900;
}

}  // namespace host
