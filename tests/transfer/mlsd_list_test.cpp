// The machine-listing parser: literal lines from real servers in, exact
// entries out.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "base/DirEntry.h"
#include "platform/host_abi.h"
#include "listing/MlsdList.h"
#include "log/CTCLog.h"
#include "tests/plugin/host_log_capture.h"

namespace {

// Computed with the C library, not with the code under test.
uint64_t utcFileTime(int year, int month, int day, int hour, int minute, int second, int millis = 0) {
  struct tm parts = {};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  // timegm() counts seconds from 1970 in UTC; the shift moves the start to 1601, where file times
  // begin. The sum is then scaled to units of 100 ns, so a second is 10,000,000 and 250 ms add
  // 2,500,000.
  const int64_t seconds = static_cast<int64_t>(timegm(&parts)) + 11644473600LL;
  return static_cast<uint64_t>(seconds) * 10000000ULL + static_cast<uint64_t>(millis) * 10000ULL;
}

struct Row {
  const char* what;
  std::string line;
  std::string name;
  uint32_t attributes;
  uint32_t mode;
  uint64_t size;
  uint64_t time;
};

DirEntryList parse(const std::string& text) {
  DirEntryList entries;
  MlsdList().parseData(text, entries);
  return entries;
}

TEST(MlsdListTest, ReadsEachServersFormExactly) {
  const uint64_t noon = utcFileTime(2026, 12, 21, 4, 46, 0);
  // The name starts after the first "; " and keeps each further blank and semicolon. UNIX.mode is
  // read as octal and outranks perm, which counts where no mode is given: rw then becomes 0600.
  // Links carry the type bits 0120000 on top of the mode, 0777 giving 0120777, yet their
  // attributes stay those of a normal file. An unusable time or size does not drop the entry: it
  // becomes kNoTime or 0.
  const std::vector<Row> rows = {
      {"proftpd file", "modify=20261221044600;perm=adfrw;size=3;type=file;unique=FD01U2E3;UNIX.group=1001;"
                       "UNIX.groupname=tester;UNIX.mode=0644;UNIX.owner=1001;UNIX.ownername=tester; lead.txt",
       "lead.txt", host::kAttrNormal, 0644, 3, noon},
      {"proftpd folder", "modify=20261221044600;perm=flcdmpe;type=dir;unique=FD01U2E4;UNIX.group=1001;"
                         "UNIX.mode=0755;UNIX.owner=1001; sub",
       "sub", host::kAttrDirectory, 0755, 0, noon},
      {"pure-ftpd file", "type=file;size=5368709120;modify=20261221044600;UNIX.mode=0600;UNIX.uid=1001;"
                         "UNIX.gid=1001;unique=803g1c8a; big5g.bin",
       "big5g.bin", host::kAttrNormal, 0600, 5368709120ULL, noon},
      {"blanks and ';' belong to the name", "type=file;size=1;modify=20261221044600;  lead;x ", " lead;x ",
       host::kAttrNormal, 0, 1, noon},
      {"fact names and types in any case", "Type=FILE;Size=7;Modify=20261221044600;unix.mode=755; Run.sh",
       "Run.sh", host::kAttrNormal, 0755, 7, noon},
      {"milliseconds", "type=file;size=0;modify=20261221044600.250; ms", "ms", host::kAttrNormal, 0, 0,
       utcFileTime(2026, 12, 21, 4, 46, 0, 250)},
      {"link without target", "type=OS.unix=symlink;size=9;modify=20261221044600;UNIX.mode=0777; to-sub",
       "to-sub", host::kAttrNormal, 0120777, 9, noon},
      {"link with target", "type=OS.unix=slink:/etc/pass wd;modify=20261221044600; x", "x", host::kAttrNormal,
       0120000, 0, noon},
      {"perm instead of a mode", "type=file;size=2;perm=rw; p", "p", host::kAttrNormal, 0600, 2, host::kNoTime},
      {"a time that is no date", "type=file;size=2;modify=20261341250000; bad-date", "bad-date",
       host::kAttrNormal, 0, 2, host::kNoTime},
      {"a size that is no number", "type=file;size=-4;modify=20261221044600; neg", "neg", host::kAttrNormal, 0, 0,
       noon},
      {"a device", "type=OS.unix=chr-1/3;modify=20261221044600; null", "null", host::kAttrNormal, 0, 0, noon},
      {"no facts at all but a type", "type=file; bare", "bare", host::kAttrNormal, 0, 0, host::kNoTime},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const DirEntryList entries = parse(row.line + "\r\n");
    ASSERT_EQ(entries.size(), 1u);
    const DirEntry& e = entries.front();
    EXPECT_EQ(e.mName, row.name);
    EXPECT_EQ(e.mAttributes, row.attributes);
    EXPECT_EQ(e.mMode, row.mode);
    EXPECT_EQ(e.mSize, row.size);
    EXPECT_EQ(e.mTime, row.time);
  }
  const DirEntryList link = parse("type=OS.unix=slink:/etc/pass wd;modify=20261221044600; x\r\n");
  ASSERT_EQ(link.size(), 1u);
  EXPECT_EQ(link.front().mLinkTarget, "/etc/pass wd");
  // A carriage return inside the target costs only the target; in a name, as the next test shows,
  // it costs the whole entry.
  const DirEntryList cut = parse("type=OS.unix=slink:/etc\rx;modify=20261221044600; y\r\n");
  ASSERT_EQ(cut.size(), 1u);
  EXPECT_EQ(cut.front().mLinkTarget, "");
}

TEST(MlsdListTest, LeavesOutTheFolderItselfItsParentAndWhatCannotBeShown) {
  // Lines go for their type (cdir and pdir, even with a full path as the name) or for their name:
  // a slash, the name .. under type=file, a carriage return, or a length of kMaxPath bytes. The
  // good line comes last, so a rejected line must not end the parse.
  const std::string text =
      "type=cdir;modify=20261221044600;UNIX.mode=0755; .\r\n"
      "type=pdir;modify=20261221044600;UNIX.mode=0755; ..\r\n"
      "type=cdir;perm=el; /home/tester\r\n"
      "type=file;size=1; a/b\r\n"
      "type=file;size=1; ..\r\n"
      "type=file;size=1; cut\rhere\r\n"
      "type=file;size=1; " + std::string(static_cast<size_t>(host::kMaxPath), 'n') + "\r\n"
      "type=file;size=1; kept\r\n";
  const DirEntryList entries = parse(text);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries.front().mName, "kept");
}

// A size that is no number in range gives 0, and the log says so, as for a
// long listing; a folder's "sizd" is not shown at all, so it goes unsaid.
TEST(MlsdListTest, SizesThatAreNoNumberInRangeGiveZeroWithALogLine) {
  CTCLog::setHostCallback(captureHostLog, 0);
  // 18446744073709551616 is 2^64, one past the largest uint64_t. Digits must fill the whole value:
  // with a minus sign, a trailing letter or a leading blank the result is 0, not the part that
  // could be read.
  for (const char* size : {"-1", "", "18446744073709551616", "12x", " 5"}) {
    hostLogLines().clear();
    const DirEntryList entries = parse("type=file;size=" + std::string(size) + "; f\r\n");
    ASSERT_EQ(entries.size(), 1u) << size;
    EXPECT_EQ(entries.front().mSize, 0u) << size;
    EXPECT_TRUE(hostLogContains("MlsdList: the size '" + std::string(size) + "' of 'f' is not a number in range"))
        << size;
  }
  // Cleared because the message from the loop's last size would make the check below fail.
  hostLogLines().clear();
  parse("type=dir;sizd=-1; d\r\ntype=file;size=18446744073709551615; max\r\n");
  EXPECT_FALSE(hostLogContains("is not a number in range"));
  CTCLog::setHostCallback(nullptr, 0);
}

TEST(MlsdListTest, SkipsLinesThatAreNoMachineListingAndKeepsTheRest) {
  // From the top: a long-format line, facts with no "; " before the name, facts without a type,
  // and an empty line. None gives an entry, and the last line counts though it ends in a bare line
  // feed.
  const std::string text =
      "-rw-r--r--    1 1001     1001            4 Mar 04  2019 old.txt\r\n"
      "type=file;size=1 missing-semicolon\r\n"
      "size=1;perm=r; no-type\r\n"
      "\r\n"
      "type=file;size=1; good\n";
  const DirEntryList entries = parse(text);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries.front().mName, "good");
}

TEST(MlsdListTest, GivesTheSameEntriesForAnyCutAtLineEnds) {
  const std::string text =
      "type=file;size=1;modify=20261221044600; one\r\n"
      "type=dir;modify=20261221044600; two\r\n"
      "type=file;size=3; three \r\n";
  const DirEntryList whole = parse(text);
  ASSERT_EQ(whole.size(), 3u);
  for (size_t cut = 0; cut <= text.size(); ++cut) {
    // parseLines() is given whole lines here, so the cuts left are 0 and the place after each line
    // feed; 0 and the end of the text make one of the two ranges empty. The test for 0 also keeps
    // text[cut - 1] inside the string.
    if (cut != 0 && cut != text.size() && text[cut - 1] != '\n') continue;
    MlsdList parser;
    DirEntryList pieces;
    parser.beginListing();
    parser.parseLines(text, 0, cut, pieces);
    // Starts exactly where the first range ended, on the same parser and before endListing(), so
    // both ranges form one listing.
    parser.parseLines(text, cut, text.size(), pieces);
    parser.endListing();
    ASSERT_EQ(pieces.size(), whole.size()) << cut;
    auto a = whole.begin();
    for (auto b = pieces.begin(); b != pieces.end(); ++a, ++b) EXPECT_EQ(a->mName, b->mName);
  }
}

}  // namespace
