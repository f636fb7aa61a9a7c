// The listing parser: literal lines in, exact entries out.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "base/DirEntry.h"
#include "log/CTCLog.h"
#include "platform/file_time.h"
#include "listing/DirList.h"
#include "listing/ListingBuffer.h"
#include "listing/MonthTable.h"
#include "tests/plugin/host_log_capture.h"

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

// The parser's "now" in every case unless a case sets its own.
const uint64_t kNow = utcFileTime(2026, 12, 21, 12, 0);

struct Expected {
  std::string name;
  uint32_t attributes;
  uint32_t mode;
  uint64_t size;
  uint64_t time;
  std::string linkTarget = "";
};

class DirListTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Local time equal to UTC, so expected times need no offset.
    setenv("TZ", "UTC", 1);
    tzset();
    initMonthTable();
    CTCLog::setHostCallback(captureHostLog, 0);
  }
  static void TearDownTestSuite() { CTCLog::setHostCallback(nullptr, 0); }
  void SetUp() override { hostLogLines().clear(); }

  DirEntryList parse(const std::string& text, uint64_t now = kNow) {
    DirEntryList entries;
    DirList parser;
    parser.setNow(now);
    parser.parseData(text, entries);
    return entries;
  }

  void expectEntries(const std::string& text, const std::vector<Expected>& expected, uint64_t now = kNow) {
    SCOPED_TRACE(text);
    const DirEntryList entries = parse(text, now);
    ASSERT_EQ(entries.size(), expected.size());
    auto it = entries.begin();
    for (const Expected& e : expected) {
      EXPECT_EQ(it->mName, e.name);
      EXPECT_EQ(it->mAttributes, e.attributes) << e.name;
      EXPECT_EQ(it->mMode, e.mode) << e.name;
      EXPECT_EQ(it->mSize, e.size) << e.name;
      EXPECT_EQ(it->mTime, e.time) << e.name;
      EXPECT_EQ(it->mLinkTarget, e.linkTarget) << e.name;
      ++it;
    }
  }
};

constexpr uint32_t kFile = 0x80;
constexpr uint32_t kDir = 0x10;

TEST_F(DirListTest, SingleLinesGiveExactEntries) {
  const int year = 2026;
  struct Case {
    std::string line;
    Expected entry;
  };
  const std::vector<Case> cases = {
      {"-rw-r--r--   1 owner group  1234 Jan 12 10:31 my file.txt",
       {"my file.txt", kFile, 0644, 1234, utcFileTime(year, 1, 12, 10, 31)}},
      {"drwxr-x---   2 owner group  4096 Mai  3  2003 dir", {"dir", kDir, 0750, 4096, utcFileTime(2003, 5, 3)}},
      // A long listing cannot tell what a link points to: a link is a file
      // (which the host can still try to enter), its target kept as listed.
      {"lrwxrwxrwx   1 owner group    11 Feb  1 08:00 link -> ../target",
       {"link", kFile, 0xA1FF, 11, utcFileTime(year, 2, 1, 8, 0), "../target"}},
      {"lrwxrwxrwx   1 owner group    4 Feb  1 08:00 link -> file",
       {"link", kFile, 0xA1FF, 4, utcFileTime(year, 2, 1, 8, 0), "file"}},
      {"lrwxrwxrwx   1 owner group    2 Feb  1 2001 up -> ..", {"up", kFile, 0xA1FF, 2, utcFileTime(2001, 2, 1), ".."}},
      {"lrwxrwxrwx   1 owner group    3 Feb  1 2001 linksub -> sub",
       {"linksub", kFile, 0xA1FF, 3, utcFileTime(2001, 2, 1), "sub"}},
      {"lrwxrwxrwx   1 owner group   11 Feb  1 2001 x -> /etc/passwd",
       {"x", kFile, 0xA1FF, 11, utcFileTime(2001, 2, 1), "/etc/passwd"}},
      {"-rwsr-xr-x   1 owner group  10 Jan  1  2000 suid", {"suid", kFile, 0655, 10, utcFileTime(2000, 1, 1)}},
      {"crw-rw----   1 root  tty   0 Dec 31  1999 tty0", {"tty0", kFile, 0660, 0, utcFileTime(1999, 12, 31)}},
      // vsftpd: numeric owner and group, zero-padded day, 64-bit size.
      {"-rw-r--r--    1 1001     1001     5368709120 Dec 20 22:42 big5g.bin",
       {"big5g.bin", kFile, 0644, 5368709120ULL, utcFileTime(year, 12, 20, 22, 42)}},
      {"lrwxrwxrwx    1 1001     1001            9 Dec 20 22:42 link-to-small -> small.txt",
       {"link-to-small", kFile, 0xA1FF, 9, utcFileTime(year, 12, 20, 22, 42), "small.txt"}},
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
      // The longest name the host's buffer holds, with its terminator.
      {"-rw-r--r--   1 o g  1 Jan  1  2020 " + std::string(host::kMaxPath - 1, 'n'),
       {std::string(host::kMaxPath - 1, 'n'), kFile, 0644, 1, utcFileTime(2020, 1, 1)}},
      {"-rw-r--r--   1 o g  18446744073709551615 Jan  1  2020 largest",
       {"largest", kFile, 0644, UINT64_MAX, utcFileTime(2020, 1, 1)}},
      // Devices show "major, minor" where files show a size.
      {"crw-rw-rw- 1 0 0 1,   3 Jan 03 09:00 null", {"null", kFile, 0666, 0, utcFileTime(year, 1, 3, 9, 0)}},
      {"brw-rw----   1 root     disk       8,   0 Dec 20 22:42 sda", {"sda", kFile, 0660, 0, utcFileTime(year, 12, 20, 22, 42)}},
      {"crw-rw-rw- 1 root 1,   3 Jan 03  2020 no-group", {"no-group", kFile, 0666, 0, utcFileTime(2020, 1, 3)}},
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
      // Too few fields: nothing may be borrowed from the next line.
      "-rw-r--r--   1 owner group 1234 Jan 12",
      "-rw-r--r--   1 owner group 1234 Jan 12 10:31",
      "-rw-r--r--   1 owner group 1234 Jan 12 10:31 ",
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
                       {"l", kFile, 0xA1FF, 1, utcFileTime(2004, 3, 4), "a"}});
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
// about 4 s and 300,000 half a minute. Each line is now parsed on its own
// (the parser is handed one line and cannot look past it), and the
// receiver searches each byte once for a line end.
TEST_F(DirListTest, ABigListingOfOldFilesIsParsedLineByLine) {
  std::string text;
  for (int i = 0; i < 200000; ++i) text += "-rw-r--r--    1 1001     1001            4 Mar 04  2019 f" + std::to_string(i) + "\n";
  DirList parser;
  DirEntryList entries;
  ListingBuffer buffer(parser, entries);
  ASSERT_TRUE(buffer.add(text.data(), text.size()));
  ASSERT_TRUE(buffer.finish());
  EXPECT_EQ(buffer.bytesScanned(), text.size());
  EXPECT_EQ(entries.size(), 200000u);
  EXPECT_EQ(entries.back().mName, "f199999");
  EXPECT_EQ(entries.back().mTime, utcFileTime(2019, 3, 4));
}

// The listing channel parses lines as they arrive, in pieces cut at line
// ends: the layout switch, the one second attempt and the dropped lines must
// come out as in one pass over the whole text.
TEST_F(DirListTest, ParsingInPiecesGivesTheEntriesOfOnePass) {
  const std::string text =
      "total 3\r\n"
      "-rw-r--r-- 1 owner 1234 Jan 12  2020 a\r\n"
      "-rw-r--r-- 1 owner 10 Oct  1 dropped\n"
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

// `ls -l` writes one blank between the time or year and the name: any
// further blanks belong to the name, and " lead.txt" is another file than
// "lead.txt".
TEST_F(DirListTest, NamesStartAfterExactlyOneBlank) {
  expectEntries(
      "-rw-r--r--    1 1001     1001            3 Dec 20 22:42  lead.txt\r\n"
      "-rw-r--r--    1 1001     1001            8 Dec 20 22:42 lead.txt\r\n"
      "-rw-r--r--   1 ftpuser  ftpgroup        4 Mar  4  2019   two\r\n"
      "drwxr-xr-x    2 1001       1001             4096 Dec 20 22:42  sub\r\n",
      {{" lead.txt", kFile, 0644, 3, utcFileTime(2026, 12, 20, 22, 42)},
       {"lead.txt", kFile, 0644, 8, utcFileTime(2026, 12, 20, 22, 42)},
       {"  two", kFile, 0644, 4, utcFileTime(2019, 3, 4)},
       {" sub", kDir, 0755, 4096, utcFileTime(2026, 12, 20, 22, 42)}});
}

// A name holding a CR would show cut at it, as another file's name.
TEST_F(DirListTest, NameHoldingACarriageReturnIsLeftOutWithALogLine) {
  const std::string good = "-rw-r--r--   1 o g  7 Jan  1  2020 good\r\n";
  const Expected goodEntry{"good", kFile, 0644, 7, utcFileTime(2020, 1, 1)};
  for (const std::string end : {"\r\n", "\n"}) {
    hostLogLines().clear();
    expectEntries(good + "-rw-r--r--   1 o g  7 Jan  1  2020 a\rb" + end + good, {goodEntry, goodEntry});
    EXPECT_TRUE(hostLogContains("'a\\rb': its name holds a carriage return")) << hostLogLines().size();
  }
}

// An entry whose date cannot be read is still there (a copy or delete of
// the folder must not skip it), with no time.
TEST_F(DirListTest, UnreadableDatesKeepTheEntryWithoutATime) {
  const std::vector<std::string> dates = {
      "Foo 12  2020", "jAN 12  2020", "Feb 31  2001", "Jan  0  2001", "Jan 99  2001", "Jan  1     0",
      "Jan  1  1600", "Jan  1 99999", "Jan  1 99:99", "Jan  1 24:00", "Jan  1 10:60",
  };
  for (const std::string& date : dates) {
    expectEntries("-rw-r--r--   1 owner group   10 " + date + " name\r\n", {{"name", kFile, 0644, 10, host::kNoTime}});
    // First in a listing without the group column: the layout is still found.
    expectEntries("-rw-r--r-- 1 owner 10 " + date + " a b\r\n-rw-r--r-- 1 owner 20 Jan  2  2020 c\r\n",
                  {{"a b", kFile, 0644, 10, host::kNoTime}, {"c", kFile, 0644, 20, utcFileTime(2020, 1, 2)}});
  }
}

// Month names as servers in other locales print them (glibc's abbreviated
// month names, in UTF-8 and in Latin-1), each a whole token.
TEST_F(DirListTest, MonthNamesOfServerLocales) {
  struct Month {
    const char* token;
    int month;
  };
  const std::vector<Month> months = {
      // German (de_DE, de_AT).
      {"M\xC3\xA4r", 3}, {"M\xE4r", 3}, {"Mai", 5}, {"Okt", 10}, {"Dez", 12}, {"J\xC3\xA4n", 1}, {"J\xE4n", 1},
      // French (fr_FR).
      {"janv.", 1}, {"f\xC3\xA9vr.", 2}, {"f\xE9vr.", 2}, {"mars", 3}, {"avril", 4}, {"mai", 5}, {"juin", 6},
      {"juil.", 7}, {"ao\xC3\xBBt", 8}, {"ao\xFBt", 8}, {"sept.", 9}, {"oct.", 10}, {"nov.", 11},
      {"d\xC3\xA9" "c.", 12}, {"d\xE9" "c.", 12},
      // French (fr_CA, fr_BE).
      {"jan", 1}, {"f\xC3\xA9v", 2}, {"f\xE9v", 2}, {"avr", 4}, {"ao\xC3\xBB", 8}, {"ao\xFB", 8},
      {"d\xC3\xA9" "c", 12}, {"d\xE9" "c", 12},
      // Spanish.
      {"ene", 1}, {"abr", 4}, {"may", 5}, {"ago", 8}, {"dic", 12},
      // Italian.
      {"gen", 1}, {"mag", 5}, {"giu", 6}, {"lug", 7}, {"set", 9}, {"ott", 10},
      // Dutch.
      {"mrt", 3}, {"mei", 5}, {"okt", 10},
      // Swedish.
      {"mar", 3}, {"maj", 5}, {"jun", 6}, {"jul", 7}, {"aug", 8}, {"sep", 9}, {"nov", 11}, {"dec", 12},
  };
  for (const Month& m : months) {
    const std::string token = m.token;
    expectEntries("-rw-r--r--   1 owner group   10 " + token + "  3  2020 f\r\n",
                  {{"f", kFile, 0644, 10, utcFileTime(2020, m.month, 3)}});
    // GNU ls pads month names to one width.
    expectEntries("-rw-r--r--   1 owner group   10 " + token + "   3  2020 f\r\n",
                  {{"f", kFile, 0644, 10, utcFileTime(2020, m.month, 3)}});
  }
  // Whole tokens only: "juin" and "juil." share three letters, and a known
  // name with more after it is no month.
  for (const char* token : {"jui", "juil", "Janv", "Mayo"}) {
    expectEntries("-rw-r--r--   1 owner group   10 " + std::string(token) + "  3  2020 f\r\n",
                  {{"f", kFile, 0644, 10, host::kNoTime}});
  }
}

// hh:mm means "within the last six months": the previous year whenever the
// current one would put the date more than a day into the future.
TEST_F(DirListTest, TimeOfDayDatesTakeTheYearThatIsNotInTheFuture) {
  struct Case {
    uint64_t now;
    std::string date;
    uint64_t expected;
  };
  const std::vector<Case> cases = {
      {utcFileTime(2027, 1, 5, 12, 0), "Dec 20 10:00", utcFileTime(2026, 12, 20, 10, 0)},
      {utcFileTime(2027, 1, 5, 12, 0), "Jan  5 10:00", utcFileTime(2027, 1, 5, 10, 0)},
      // Up to a day ahead is a clock or time-zone difference, not last year.
      {utcFileTime(2027, 1, 5, 12, 0), "Jan  6 11:59", utcFileTime(2027, 1, 6, 11, 59)},
      {utcFileTime(2027, 1, 5, 12, 0), "Jan  6 12:01", utcFileTime(2026, 1, 6, 12, 1)},
      {utcFileTime(2027, 6, 30, 12, 0), "Jul  1 10:00", utcFileTime(2027, 7, 1, 10, 0)},
      {utcFileTime(2027, 6, 30, 12, 0), "Jul  2 10:00", utcFileTime(2026, 7, 2, 10, 0)},
      // Just before the new year, a server ahead of us already lists it.
      {utcFileTime(2026, 12, 31, 23, 30), "Jan  1 00:10", utcFileTime(2027, 1, 1, 0, 10)},
      {utcFileTime(2026, 12, 31, 23, 30), "Dec 31 23:00", utcFileTime(2026, 12, 31, 23, 0)},
      // 29 February lies in the last leap year.
      {utcFileTime(2029, 1, 10, 0, 0), "Feb 29 10:00", utcFileTime(2028, 2, 29, 10, 0)},
      {utcFileTime(2028, 3, 1, 0, 0), "Feb 29 10:00", utcFileTime(2028, 2, 29, 10, 0)},
  };
  for (const Case& c : cases) {
    expectEntries("-rw-r--r--   1 owner group   10 " + c.date + " f\r\n", {{"f", kFile, 0644, 10, c.expected}}, c.now);
  }
}

// The host holds kMaxPath - 1 bytes of a name; a longer one cut there could
// name another file, or two files the same.
TEST_F(DirListTest, NamesTooLongForTheHostAreLeftOutWithALogLine) {
  const std::string good = "-rw-r--r--   1 o g  7 Jan  1  2020 good\r\n";
  const Expected goodEntry{"good", kFile, 0644, 7, utcFileTime(2020, 1, 1)};
  const std::string longName(host::kMaxPath, 'n');
  expectEntries(good + "-rw-r--r--   1 o g  1 Jan  1  2020 " + longName + "a\r\n" +
                    "-rw-r--r--   1 o g  1 Jan  1  2020 " + longName + "b\r\n" +
                    "lrwxrwxrwx   1 o g  1 Jan  1  2020 " + longName + " -> x\r\n" + good,
                {goodEntry, goodEntry});
  EXPECT_TRUE(hostLogContains("is longer than the host's " + std::to_string(host::kMaxPath - 1) + " bytes"));
}

// A negative size or one beyond 64 bits is no size: 0, and said so.
TEST_F(DirListTest, SizesThatAreNoNumberInRangeGiveZeroWithALogLine) {
  for (const char* size : {"-5", "18446744073709551616", "99999999999999999999999", "12x", "abc"}) {
    hostLogLines().clear();
    expectEntries("-rw-r--r--   1 owner group " + std::string(size) + " Jan  1  2020 f\r\n",
                  {{"f", kFile, 0644, 0, utcFileTime(2020, 1, 1)}});
    EXPECT_TRUE(hostLogContains("the size '" + std::string(size) + "' of 'f' is not a number in range")) << size;
  }
}

// Windows servers (IIS) list in the DOS form; the listing's first line
// decides which form is read.
TEST_F(DirListTest, WindowsStyleLinesGiveExactEntries) {
  struct Case {
    std::string line;
    Expected entry;
  };
  const std::vector<Case> cases = {
      {"12-21-26  04:46AM       <DIR>          name", {"name", kDir, 0, 0, utcFileTime(2026, 12, 21, 4, 46)}},
      {"12-21-26  04:46AM              1234 name with  spaces.txt",
       {"name with  spaces.txt", kFile, 0, 1234, utcFileTime(2026, 12, 21, 4, 46)}},
      {"04-27-00  09:09PM       <DIR>          DOS dir 1", {"DOS dir 1", kDir, 0, 0, utcFileTime(2000, 4, 27, 21, 9)}},
      {"04-14-99  12:47PM                  589 noon", {"noon", kFile, 0, 589, utcFileTime(1999, 4, 14, 12, 47)}},
      {"04-14-99  12:47AM                  589 midnight", {"midnight", kFile, 0, 589, utcFileTime(1999, 4, 14, 0, 47)}},
      {"12-21-2026  16:46       <DIR>          four-digit year", {"four-digit year", kDir, 0, 0, utcFileTime(2026, 12, 21, 16, 46)}},
      {"01-02-2026  00:05          5368709120 big.bin", {"big.bin", kFile, 0, 5368709120ULL, utcFileTime(2026, 1, 2, 0, 5)}},
      // The name starts one blank after the size, ten after "<DIR>": further
      // blanks are part of it.
      {"12-21-26  04:46AM                 3  lead.txt", {" lead.txt", kFile, 0, 3, utcFileTime(2026, 12, 21, 4, 46)}},
      {"12-21-26  04:46AM       <DIR>           lead", {" lead", kDir, 0, 0, utcFileTime(2026, 12, 21, 4, 46)}},
      // A date that cannot be read keeps the entry.
      {"13-45-26  04:46AM                 3 odd date", {"odd date", kFile, 0, 3, host::kNoTime}},
      {"12-21-26  13:46PM                 3 odd time", {"odd time", kFile, 0, 3, host::kNoTime}},
  };
  for (const Case& c : cases) {
    expectEntries(c.line + "\r\n", {c.entry});
    // After another DOS line, so the form is the listing's.
    expectEntries("12-20-26  10:00AM                 1 first\r\n" + c.line + "\n",
                  {{"first", kFile, 0, 1, utcFileTime(2026, 12, 20, 10, 0)}, c.entry});
  }
  // The DOS form shows no permissions.
  EXPECT_FALSE(parse("12-21-26  04:46AM              1234 f\r\n").front().mHasMode);
  EXPECT_TRUE(parse("-rw-r--r--   1 o g  7 Jan  1  2020 f\r\n").front().mHasMode);
  // Lines of the other form in a DOS listing, and DOS lines in a Unix one,
  // are dropped alone.
  expectEntries(
      "12-20-26  10:00AM                 1 first\r\n"
      "-rw-r--r--   1 o g  7 Jan  1  2020 unix\r\n"
      "12-20-26  10:00AM       <DIR>          second\r\n",
      {{"first", kFile, 0, 1, utcFileTime(2026, 12, 20, 10, 0)}, {"second", kDir, 0, 0, utcFileTime(2026, 12, 20, 10, 0)}});
  expectEntries(
      "-rw-r--r--   1 o g  7 Jan  1  2020 unix\r\n"
      "12-20-26  10:00AM                 1 dos\r\n",
      {{"unix", kFile, 0644, 7, utcFileTime(2020, 1, 1)}});
  // Not DOS lines: nothing is made of them.
  for (const char* bad : {"12-21-26  04:46AM       <DIR>", "12-21-26  04:46AM  1234", "12-21-26 name",
                          "12-21  04:46AM  1 x", "12-21-26  04:46XM  1 x", "12-21-26  04:46AM  abc x"}) {
    expectEntries(std::string(bad) + "\r\n", {});
  }
}

TEST(MonthTableTest, AnswersWholeNamesOnly) {
  initMonthTable();
  EXPECT_EQ(monthNumber("Mai"), 5);
  EXPECT_EQ(monthNumber("May"), 5);
  EXPECT_EQ(monthNumber("Dec"), 12);
  EXPECT_EQ(monthNumber("dec"), 12);
  EXPECT_EQ(monthNumber("DEC"), 0);
  EXPECT_EQ(monthNumber("juil."), 7);
  EXPECT_EQ(monthNumber("juil"), 0);
  EXPECT_EQ(monthNumber(""), 0);
}

}  // namespace
