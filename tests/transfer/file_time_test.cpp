/*
 * Checks the conversion of calendar fields to a file time, counted in 100-nanosecond ticks from 1
 * January 1601, and the shift of a local file time to UTC. Both functions return 0 on success and
 * write through a reference, so the failure tests preset that output to show it was left alone.
 * The shift depends on the process-wide TZ setting.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "platform/file_time.h"

namespace {

constexpr uint64_t kTicksPerSecond = 10000000ULL;

TEST(FileTimeTest, CalendarTimesConvertExactly) {
  struct Case {
    host::CalendarTime time;
    uint64_t expected;
  };
  // The last field is milliseconds: 1 s and 5 ms give 10,000,000 + 5 * 10,000 ticks. The 2038 row
  // is 2^31 seconds after 1970, one past a signed 32-bit count.
  const Case cases[] = {
      {{1601, 1, 1, 0, 0, 0, 0}, 0},
      {{1601, 1, 1, 0, 0, 1, 5}, kTicksPerSecond + 50000},
      {{1970, 1, 1, 0, 0, 0, 0}, 11644473600ULL * kTicksPerSecond},
      {{2000, 2, 29, 23, 59, 59, 0}, (11644473600ULL + 951868799ULL) * kTicksPerSecond},
      {{2038, 1, 19, 3, 14, 8, 0}, (11644473600ULL + 2147483648ULL) * kTicksPerSecond},
  };
  for (const Case& c : cases) {
    uint64_t value = 1;
    EXPECT_EQ(host::calendarToFileTime(c.time, value), 0) << c.time.year;
    EXPECT_EQ(value, c.expected) << c.time.year << "-" << c.time.month << "-" << c.time.day;
  }
}

TEST(FileTimeTest, InvalidCalendarTimesFailAndLeaveTheOutputAlone) {
  const host::CalendarTime invalid[] = {
      {2020, 0, 1, 0, 0, 0, 0},  {2020, 13, 1, 0, 0, 0, 0}, {2020, 1, 0, 0, 0, 0, 0},  {2021, 2, 29, 0, 0, 0, 0},
      {1900, 2, 29, 0, 0, 0, 0}, {2020, 4, 31, 0, 0, 0, 0}, {2020, 1, 1, 24, 0, 0, 0}, {2020, 1, 1, 0, 60, 0, 0},
      {2020, 1, 1, 0, 0, 60, 0}, {1600, 12, 31, 0, 0, 0, 0}, {30828, 1, 1, 0, 0, 0, 0}, {2020, 1, 1, -1, 0, 0, 0},
  };
  for (const host::CalendarTime& t : invalid) {
    uint64_t value = 42;
    EXPECT_NE(host::calendarToFileTime(t, value), 0) << t.year << "-" << t.month << "-" << t.day << " " << t.hour;
    EXPECT_EQ(value, 42u);
  }
}

TEST(FileTimeTest, LocalToUtcUsesTheCurrentOffset) {
  setenv("TZ", "XYZ-3", 1);  // three hours east of UTC
  tzset();
  uint64_t utc = 0;
  const uint64_t local = 12 * 3600 * kTicksPerSecond;
  EXPECT_EQ(host::localFileTimeToUtc(local, utc), 0);
  EXPECT_EQ(utc, 9 * 3600 * kTicksPerSecond);
  // Before 1601 in UTC: no such file time.
  uint64_t untouched = 7;
  // One hour local minus three hours would be two hours before tick 0, which an unsigned value
  // cannot hold.
  EXPECT_NE(host::localFileTimeToUtc(3600 * kTicksPerSecond, untouched), 0);
  EXPECT_EQ(untouched, 7u);
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(host::localFileTimeToUtc(local, utc), 0);
  EXPECT_EQ(utc, local);
}

}  // namespace
