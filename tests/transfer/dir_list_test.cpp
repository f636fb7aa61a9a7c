// The listing parser: literal lines in, exact entries out.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "base/DirEntry.h"
#include "platform/file_time.h"
#include "transfer/DirList.h"
#include "transfer/MonthTable.h"

namespace {

// Computed with the C library, not with the code under test.
uint64_t utcFileTime(int year, int month, int day, int hour = 0, int minute = 0) {
  struct tm parts = {};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  const int64_t seconds = static_cast<int64_t>(timegm(&parts)) + 11644473600LL;
  return static_cast<uint64_t>(seconds) * 10000000ULL;
}

int thisYear() {
  const time_t now = time(nullptr);
  struct tm parts;
  gmtime_r(&now, &parts);
  return parts.tm_year + 1900;
}

struct Expected {
  std::string name;
  uint32_t attributes;
  uint32_t mode;
  uint64_t size;
  uint64_t time;
};

class DirListTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Local time equal to UTC, so expected times need no offset.
    setenv("TZ", "UTC", 1);
    tzset();
    initMonthTable();
  }

  DirEntryList parse(const std::string& text) {
    DirEntryList entries;
    DirList().parseData(text, entries);
    return entries;
  }

  void expectEntries(const std::string& text, const std::vector<Expected>& expected) {
    SCOPED_TRACE(text);
    const DirEntryList entries = parse(text);
    ASSERT_EQ(entries.size(), expected.size());
    auto it = entries.begin();
    for (const Expected& e : expected) {
      EXPECT_EQ(it->mName, e.name);
      EXPECT_EQ(it->mAttributes, e.attributes) << e.name;
      EXPECT_EQ(it->mMode, e.mode) << e.name;
      EXPECT_EQ(it->mSize, e.size) << e.name;
      EXPECT_EQ(it->mTime, e.time) << e.name;
      ++it;
    }
  }
};

constexpr uint32_t kFile = 0x80;
constexpr uint32_t kDir = 0x10;

TEST_F(DirListTest, SingleLinesGiveExactEntries) {
  const int year = thisYear();
  struct Case {
    std::string line;
    Expected entry;
  };
  const std::vector<Case> cases = {
      {"-rw-r--r--   1 owner group  1234 Jan 12 10:31 my file.txt",
       {"my file.txt", kFile, 0644, 1234, utcFileTime(year, 1, 12, 10, 31)}},
      {"drwxr-x---   2 owner group  4096 Mai  3  2003 dir", {"dir", kDir, 0750, 4096, utcFileTime(2003, 5, 3)}},
      {"lrwxrwxrwx   1 owner group    11 Feb  1 08:00 link -> ../target",
       {"link", kDir, 0xA1FF, 11, utcFileTime(year, 2, 1, 8, 0)}},
      {"lrwxrwxrwx   1 owner group    4 Feb  1 08:00 link -> file", {"link", kFile, 0xA1FF, 4, utcFileTime(year, 2, 1, 8, 0)}},
      {"lrwxrwxrwx   1 owner group    2 Feb  1 2001 up -> ..", {"up", kDir, 0xA1FF, 2, utcFileTime(2001, 2, 1)}},
      {"-rwsr-xr-x   1 owner group  10 Jan  1  2000 suid", {"suid", kFile, 0655, 10, utcFileTime(2000, 1, 1)}},
      {"crw-rw----   1 root  tty   0 Dec 31  1999 tty0", {"tty0", kFile, 0660, 0, utcFileTime(1999, 12, 31)}},
      // vsftpd: numeric owner and group, zero-padded day, 64-bit size.
      {"-rw-r--r--    1 1001     1001     5368709120 Dec 20 22:42 big5g.bin",
       {"big5g.bin", kFile, 0644, 5368709120ULL, utcFileTime(year, 12, 20, 22, 42)}},
      {"lrwxrwxrwx    1 1001     1001            9 Dec 20 22:42 link-to-small -> small.txt",
       {"link-to-small", kFile, 0xA1FF, 9, utcFileTime(year, 12, 20, 22, 42)}},
      {"-rw-r--r--    1 1001     1001            4 Mar 04  2019 old.txt",
       {"old.txt", kFile, 0644, 4, utcFileTime(2019, 3, 4)}},
      // proftpd: space-padded day.
      {"-rw-r--r--   1 ftpuser  ftpgroup        4 Mar  4  2019 old.txt",
       {"old.txt", kFile, 0644, 4, utcFileTime(2019, 3, 4)}},
      // pure-ftpd: wider columns.
      {"drwxr-xr-x    2 1001       1001             4096 Dec 20 22:42 sub",
       {"sub", kDir, 0755, 4096, utcFileTime(year, 12, 20, 22, 42)}},
      // Blanks inside and at the end of a name are part of it; a non-ASCII
      // name passes through as the server's bytes.
      {"-rw-r--r--   1 o g  1 Jan  1  2020 two  blanks ", {"two  blanks ", kFile, 0644, 1, utcFileTime(2020, 1, 1)}},
      {"-rw-r--r--   1 o g  3 Jan  1  2020 \xC3\x9C" "ber-\xE6\x97\xA5\xE6\x9C\xAC.txt",
       {"\xC3\x9C" "ber-\xE6\x97\xA5\xE6\x9C\xAC.txt", kFile, 0644, 3, utcFileTime(2020, 1, 1)}},
      {"-rw-r--r--   1 o g  1 Jan  1  2020 " + std::string(300, 'n'),
       {std::string(300, 'n'), kFile, 0644, 1, utcFileTime(2020, 1, 1)}},
      // A size beyond 64 bits saturates rather than wrapping to a small one.
      {"-rw-r--r--   1 o g  99999999999999999999999 Jan  1  2020 huge",
       {"huge", kFile, 0644, UINT64_MAX, utcFileTime(2020, 1, 1)}},
      // Backslashes are ordinary name characters for a POSIX host.
#if !defined(_WIN32)
      {"-rw-r--r--   1 o g  1 Jan  1  2020 back\\slash", {"back\\slash", kFile, 0644, 1, utcFileTime(2020, 1, 1)}},
#endif
  };
  for (const Case& c : cases) expectEntries(c.line + "\r\n", {c.entry});
}

TEST_F(DirListTest, LinesThatDoNotFitAreDroppedAlone) {
  const std::string good = "-rw-r--r--   1 o g  7 Jan  1  2020 good\r\n";
  const Expected goodEntry{"good", kFile, 0644, 7, utcFileTime(2020, 1, 1)};
  const std::vector<std::string> bad = {
      "lrwxrwxrwx   1 owner group   11 Feb  1 2001 link-without-arrow",
      "-rw-r--r--   1 owner group   10 Okt  1  2001 okt",
      "-rw-r--r--   1 owner group   10 Dez  1  2001 dez",
      "-rw-r--r--   1 owner group   10 jan  1  2001 lowercase",
      "-rw-r--r--   1 owner group   10 Feb 30  2001 no-such-day",
      "-rw-r--r--   1 owner group   10 Feb  1 25:00 no-such-hour",
      "-rw-r--r--   1 owner group   10 Feb  1 10:60 no-such-minute",
      "-rw-r--r--   1 owner group   10 Feb  1  1600 before-1601",
      // Too few fields: nothing may be borrowed from the next line.
      "-rw-r--r--   1 owner group 1234 Jan 12",
      "-rw-r--r--   1 owner group 1234 Jan 12 10:31",
      "-rw-r--r--",
      "short",
      "250 some other format",
  };
  for (const std::string& line : bad) {
    // The bad line first (where it could flip the layout), then between two
    // good lines.
    expectEntries(line + "\r\n" + good, {goodEntry});
    expectEntries(good + line + "\r\n" + good, {goodEntry, goodEntry});
    // Last, without a line end: nothing follows to borrow from.
    expectEntries(good + line, {goodEntry});
  }
}

TEST_F(DirListTest, HostileNamesAreDropped) {
  const std::string good = "-rw-r--r--   1 o g  7 Jan  1  2020 good\r\n";
  const Expected goodEntry{"good", kFile, 0644, 7, utcFileTime(2020, 1, 1)};
  std::vector<std::string> hostile = {
      "drwxr-xr-x   2 o g  4096 Jan  1  2020 .",
      "drwxr-xr-x   2 o g  4096 Jan  1  2020 ..",
      "-rw-r--r--   1 o g  7 Jan  1  2020 ../escape",
      "-rw-r--r--   1 o g  7 Jan  1  2020 /etc/passwd",
      "-rw-r--r--   1 o g  7 Jan  1  2020 a/b",
      "lrwxrwxrwx   1 o g  2 Jan  1  2020 .. -> /",
      "lrwxrwxrwx   1 o g  2 Jan  1  2020 sub/link -> x",
      std::string("-rw-r--r--   1 o g  7 Jan  1  2020 nul") + '\0' + "byte",
  };
#if defined(_WIN32)
  hostile.push_back("-rw-r--r--   1 o g  7 Jan  1  2020 ..\\escape");
#endif
  for (const std::string& line : hostile) {
    // First (where a dropped name must not count as a layout failure) and in
    // the middle.
    expectEntries(line + "\r\n" + good, {goodEntry});
    expectEntries(good + line + "\r\n" + good, {goodEntry, goodEntry});
  }
}

TEST_F(DirListTest, ListingWithoutGroupColumnSwitchesOnceAndKeepsEveryEntry) {
  const std::string text =
      "-rw-r--r-- 1 owner 1234 Jan 12  2020 a\r\n"
      "drwxr-xr-x 2 owner 4096 Feb  3  2003 dir\r\n"
      "lrwxrwxrwx 1 owner    1 Mar  4  2004 l -> a\r\n";
  expectEntries(text, {{"a", kFile, 0644, 1234, utcFileTime(2020, 1, 12)},
                       {"dir", kDir, 0755, 4096, utcFileTime(2003, 2, 3)},
                       {"l", kFile, 0xA1FF, 1, utcFileTime(2004, 3, 4)}});
}

TEST_F(DirListTest, LayoutIsSettledByTheFirstUnderstoodLine) {
  // A no-group line inside a group listing fails alone and does not switch
  // the rest of the listing to the wrong layout.
  const std::string text =
      "total 12\r\n"
      "-rw-r--r-- 1 owner group 10 Jan  1  2020 first\r\n"
      "-rw-r--r-- 1 owner 20 Jan  2  2020 no-group\r\n"
      "-rw-r--r-- 1 owner group 30 Jan  3  2020 third\r\n";
  expectEntries(text, {{"first", kFile, 0644, 10, utcFileTime(2020, 1, 1)},
                       {"third", kFile, 0644, 30, utcFileTime(2020, 1, 3)}});
}

TEST_F(DirListTest, LineEndingsAndBlankLinesDoNotChangeTheEntries) {
  const std::string lines[] = {"-rw-r--r-- 1 o g 10 Jan  1  2020 a", "drwxr-xr-x 2 o g 4096 Feb  3  2003 b"};
  const std::vector<Expected> expected = {{"a", kFile, 0644, 10, utcFileTime(2020, 1, 1)},
                                          {"b", kDir, 0755, 4096, utcFileTime(2003, 2, 3)}};
  expectEntries(lines[0] + "\r\n" + lines[1] + "\r\n", expected);
  expectEntries(lines[0] + "\n" + lines[1] + "\n", expected);
  expectEntries(lines[0] + "\n" + lines[1], expected);
  expectEntries("\r\n" + lines[0] + "\n\n   \n" + lines[1] + "\n", expected);
  expectEntries("", {});
}

// Found while fuzzing the parser with a folder-sized listing: every line with a year
// searched the rest of the text for a colon, so 100,000 old files took
// about 4 s and 300,000 half a minute. Linear parsing takes about a
// second for 200,000 even with the sanitizers.
TEST_F(DirListTest, ABigListingOfOldFilesParsesInLinearTime) {
  std::string text;
  for (int i = 0; i < 200000; ++i) text += "-rw-r--r--    1 1001     1001            4 Mar 04  2019 f" + std::to_string(i) + "\n";
  const clock_t start = clock();
  const DirEntryList entries = parse(text);
  const double seconds = double(clock() - start) / CLOCKS_PER_SEC;
  EXPECT_EQ(entries.size(), 200000u);
  EXPECT_EQ(entries.back().mName, "f199999");
  EXPECT_LT(seconds, 4.0);
}

// The listing channel parses lines as they arrive, in pieces cut at line
// ends: the layout switch, the one second attempt and the dropped lines must
// come out as in one pass over the whole text.
TEST_F(DirListTest, ParsingInPiecesGivesTheEntriesOfOnePass) {
  const std::string text =
      "total 3\r\n"
      "-rw-r--r-- 1 owner 1234 Jan 12  2020 a\r\n"
      "-rw-r--r-- 1 owner 10 Okt  1  2001 dropped\n"
      "\n"
      "drwxr-xr-x 2 owner 4096 Feb  3  2003 dir\r\n"
      "-rw-r--r-- 1 owner group 30 Jan  3  2020 not-this-layout\r\n"
      "lrwxrwxrwx 1 owner    1 Mar  4  2004 l -> a";
  const DirEntryList whole = parse(text);
  ASSERT_EQ(whole.size(), 3u);
  std::vector<size_t> cuts = {0};
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n') cuts.push_back(i + 1);
  cuts.push_back(text.size());
  auto same = [&](const DirEntryList& pieces) {
    ASSERT_EQ(pieces.size(), whole.size());
    for (auto a = whole.begin(), b = pieces.begin(); a != whole.end(); ++a, ++b) {
      EXPECT_EQ(a->mName, b->mName);
      EXPECT_EQ(a->mAttributes, b->mAttributes);
      EXPECT_EQ(a->mMode, b->mMode);
      EXPECT_EQ(a->mSize, b->mSize);
      EXPECT_EQ(a->mTime, b->mTime);
    }
  };
  for (size_t k = 1; k + 1 < cuts.size(); ++k) {
    SCOPED_TRACE("cut after " + std::to_string(cuts[k]) + " bytes");
    DirList parser;
    DirEntryList pieces;
    parser.beginListing();
    parser.parseLines(text, 0, cuts[k], pieces);
    parser.parseLines(text, cuts[k], text.size(), pieces);
    parser.endListing();
    same(pieces);
  }
  DirList parser;
  DirEntryList lineByLine;
  parser.beginListing();
  for (size_t k = 0; k + 1 < cuts.size(); ++k) parser.parseLines(text, cuts[k], cuts[k + 1], lineByLine);
  parser.endListing();
  same(lineByLine);
}

TEST_F(DirListTest, AppendsWithoutClearing) {
  DirEntryList entries;
  DirEntry existing;
  existing.mName = "already-there";
  entries.push_back(existing);
  DirList().parseData("-rw-r--r-- 1 o g 10 Jan  1  2020 a\n", entries);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries.front().mName, "already-there");
  EXPECT_EQ(entries.back().mName, "a");
}

TEST_F(DirListTest, TimesAreShiftedFromLocalToUtc) {
  // POSIX TZ "XYZ-2": local time is two hours ahead of UTC.
  setenv("TZ", "XYZ-2", 1);
  tzset();
  const DirEntryList entries = parse("-rw-r--r-- 1 o g 10 Jun 15  2020 a\n");
  setenv("TZ", "UTC", 1);
  tzset();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries.front().mTime, utcFileTime(2020, 6, 14, 22, 0));
}

TEST(MonthTableTest, HoldsThirteenNames) {
  initMonthTable();
  EXPECT_EQ(MonthTable.size(), 13u);
  EXPECT_EQ(monthNumber("Mai"), 5);
  EXPECT_EQ(monthNumber("May"), 5);
  EXPECT_EQ(monthNumber("Dec"), 12);
  EXPECT_EQ(monthNumber("dec"), 0);
}

}  // namespace
