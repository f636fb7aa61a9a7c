/*
 * Leaves the calendar and time-zone work to the Windows time functions. Values pass through those
 * calls as FILETIME halves and are joined into one 64-bit number for the caller, whose variable is
 * written only after success.
 */
#include "platform/file_time.h"

#include <windows.h>

namespace host {
namespace {
uint64_t join(const FILETIME& value) {
  return (static_cast<uint64_t>(value.dwHighDateTime) << 32) | value.dwLowDateTime;
}
}  // namespace

int calendarToFileTime(const CalendarTime& t, uint64_t& out) {
  // SYSTEMTIME holds WORDs: reject negatives before they wrap into range.
  if (t.year < 0 || t.month < 0 || t.day < 0 || t.hour < 0 || t.minute < 0 || t.second < 0 ||
      t.millisecond < 0) {
    return ERROR_INVALID_PARAMETER;
  }
  SYSTEMTIME calendar = {};
  calendar.wYear = static_cast<WORD>(t.year);
  calendar.wMonth = static_cast<WORD>(t.month);
  calendar.wDay = static_cast<WORD>(t.day);
  calendar.wHour = static_cast<WORD>(t.hour);
  calendar.wMinute = static_cast<WORD>(t.minute);
  calendar.wSecond = static_cast<WORD>(t.second);
  calendar.wMilliseconds = static_cast<WORD>(t.millisecond);
  FILETIME result;
  // The year is tested as an int because the WORD above has already wrapped: 67137 would arrive
  // there as 1601 and be accepted.
  if (t.year > 30827 || !SystemTimeToFileTime(&calendar, &result)) {
    const DWORD error = GetLastError();
    // An error code of 0 would read as success to the caller, so it is replaced.
    return error != 0 ? static_cast<int>(error) : ERROR_INVALID_PARAMETER;
  }
  out = join(result);
  return 0;
}

int localFileTimeToUtc(uint64_t local, uint64_t& utc) {
  FILETIME in;
  in.dwLowDateTime = static_cast<DWORD>(local);
  in.dwHighDateTime = static_cast<DWORD>(local >> 32);
  FILETIME out;
  if (!LocalFileTimeToFileTime(&in, &out)) {
    const DWORD error = GetLastError();
    return error != 0 ? static_cast<int>(error) : ERROR_INVALID_PARAMETER;
  }
  utc = join(out);
  return 0;
}

int currentUtcYear() {
  SYSTEMTIME now;
  GetSystemTime(&now);
  return now.wYear;
}

}  // namespace host
