/*
 * Turns one find-data record into one text line. The overload that takes a name builds fixed
 * columns from modeText, size and timeText, then appends the name through display::shown; the
 * shorter one hands it the record's cFileName. Nothing is kept between calls.
 */
#include "host/listing_format.h"

#include <cstdio>
#include <ctime>

#include "host/display_text.h"

namespace listing {
namespace {

constexpr uint64_t kUnixEpochAsFileTime = 116444736000000000ull;  // 1970-01-01 in 100 ns since 1601
constexpr uint32_t kLinkType = 0120000;
constexpr uint32_t kTypeMask = 0170000;

}  // namespace

std::string modeText(const host::FindData& record) {
  const bool hasMode = (record.dwFileAttributes & host::kAttrUnixMode) != 0;
  const uint32_t mode = record.dwReserved0;
  std::string text(10, '?');
  // The link test comes first, so a link that also carries the directory attribute shows as l.
  if (hasMode && (mode & kTypeMask) == kLinkType)
    text[0] = 'l';
  else
    text[0] = (record.dwFileAttributes & host::kAttrDirectory) ? 'd' : '-';
  if (hasMode) {
    const char* const kLetters = "rwxrwxrwx";
    // Goes from the owner's read bit down: mode 0644 gives rw-r--r--.
    for (int bit = 0; bit < 9; ++bit) text[1 + bit] = (mode & (0400u >> bit)) ? kLetters[bit] : '-';
  }
  return text;
}

uint64_t size(const host::FindData& record) {
  return (static_cast<uint64_t>(record.nFileSizeHigh) << 32) | record.nFileSizeLow;
}

std::string timeText(const host::FileTime& time) {
  const uint64_t value = (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  // Values before the epoch are turned away here, so the unsigned subtraction below cannot wrap.
  if (value == host::kNoTime || value == ~0ull || value < kUnixEpochAsFileTime) return "-";
  const std::time_t seconds = static_cast<std::time_t>((value - kUnixEpochAsFileTime) / 10000000ull);
  std::tm local{};
  if (!localtime_r(&seconds, &local)) return "-";
  char buffer[32];
  if (std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M", &local) == 0) return "-";
  return buffer;
}

std::string line(const host::FindData& record, bool toTerminal) { return line(record, record.cFileName, toTerminal); }

std::string line(const host::FindData& record, const std::string& name, bool toTerminal) {
  char buffer[64];
  // A size of more than 15 digits widens its column and is not cut.
  std::snprintf(buffer, sizeof buffer, "%s %15llu %-16s ", modeText(record).c_str(),
                static_cast<unsigned long long>(size(record)), timeText(record.ftLastWriteTime).c_str());
  return buffer + display::shown(name, toTerminal);
}

}  // namespace listing
