// Calendar and file-time conversions for listing dates.
//
// A file time is the host's 64-bit count of 100 ns units since
// 1601-01-01 00:00:00 (the two FILETIME halves joined, high part first).
#pragma once

#include <cstdint>

#include "platform/host_abi.h"

namespace host {

struct CalendarTime {
  int year = 1601;
  int month = 1;  // 1..12
  int day = 1;    // 1..days of the month
  int hour = 0;   // 0..23
  int minute = 0; // 0..59
  int second = 0; // 0..59
  int millisecond = 0;  // 0..999
};

// Converts a calendar time to a file time without any time-zone shift.
// Returns 0 on success, otherwise the system's error code for an invalid
// argument (a month outside 1..12, a day the month does not have, an hour
// above 23, a minute or second above 59, a year before 1601 or after 30827);
// `out` is then left unchanged.
int calendarToFileTime(const CalendarTime& time, uint64_t& out);

// Treats `local` as the machine's local time and shifts it to UTC with the
// offset in force now (not the one of that date). Returns 0 on success,
// otherwise the system's error code (the shifted value would leave the
// range of file times); `utc` is then left unchanged.
int localFileTimeToUtc(uint64_t local, uint64_t& utc);

// The current year of the system clock, in UTC.
int currentUtcYear();

// By value: the host's records are packed, so a field of one may sit on
// an address no reference to it may have.
inline uint64_t fromFileTime(FileTime value) {
  return (static_cast<uint64_t>(value.dwHighDateTime) << 32) | value.dwLowDateTime;
}

// A time the host hands back (its remote-file record, the time it asks to
// set): the host keeps file times as a floating count of days, and what it
// returns of a listed 10:19:00 is a few 100 ns units short of it. Servers
// give at most milliseconds, so the nearest millisecond is the time meant.
// 0 and kNoTime (no time) stay as they are.
inline uint64_t fromHostTime(uint64_t value) {
  constexpr uint64_t kUnitsPerMillisecond = 10000;
  if (value == 0 || value == kNoTime || value > kNoTime - kUnitsPerMillisecond) return value;
  return (value + kUnitsPerMillisecond / 2) / kUnitsPerMillisecond * kUnitsPerMillisecond;
}

inline FileTime toFileTime(uint64_t value) {
  FileTime result;
  result.dwLowDateTime = static_cast<uint32_t>(value);
  result.dwHighDateTime = static_cast<uint32_t>(value >> 32);
  return result;
}

}  // namespace host
