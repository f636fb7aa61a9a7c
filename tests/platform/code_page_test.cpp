// The code pages a server may write its names in, converted by this
// system's own facilities (iconv on Linux, the system's conversions on
// Windows, where this file runs under Wine too): every byte back as it came,
// a byte that is no character shown as "?", a character the page lacks
// refused, and a page that would change the command line never opened.
#include "platform/code_page.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct PageName {
  const char* page;
  const char* server;  // the bytes on the server's disk
  const char* host;    // UTF-8
};

const PageName kNames[] = {
    {"CP1251", "\xCF\xF0\xE8\xE2\xE5\xF2.txt", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82.txt"},
    {"CP1251", "\xB8\xEB\xEA\xE0 \x88", "\xD1\x91\xD0\xBB\xD0\xBA\xD0\xB0 \xE2\x82\xAC"},
    {"ISO-8859-1", "caf\xE9 \xE4\xF6\xFC\xDF", "caf\xC3\xA9 \xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F"},
    {"ISO-8859-5", "\xBF\xE0\xD8\xD2\xD5\xE2", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
    {"CP437", "\x82t\x82 \x9B", "\xC3\xA9t\xC3\xA9 \xC2\xA2"},
    {"CP932", "\x93\xFA\x96\x7B\x8C\xEA.txt", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.txt"},
    {"CP1251", "plain-ascii_1.txt", "plain-ascii_1.txt"},
};

TEST(CodePage, NamesRoundTripThroughEachCommonPage) {
  for (const PageName& c : kNames) {
    SCOPED_TRACE(std::string(c.page) + " " + c.host);
    auto page = CodePage::open(c.page);
    ASSERT_TRUE(page);
    std::string utf8;
    EXPECT_TRUE(page->toUtf8(c.server, utf8));
    EXPECT_EQ(utf8, c.host);
    std::string bytes;
    EXPECT_TRUE(page->fromUtf8(c.host, bytes));
    EXPECT_EQ(bytes, c.server);
  }
}

TEST(CodePage, OnlyPagesThatWriteCommandsAsAsciiOpen) {
  for (const char* name : {"CP1251", "ISO-8859-1", "ISO-8859-5", "CP437", "CP932", "KOI8-R", "UTF-8"})
    EXPECT_TRUE(CodePage::isKnown(name)) << name;
  // Unknown, not ASCII on the command line, or an iconv option that makes a
  // conversion lossy rather than naming a page.
  for (const char* name : {"", "NO-SUCH-PAGE", "UTF-16", "UTF-32LE", "CP037", "CP1251//TRANSLIT", "CP1251//IGNORE"})
    EXPECT_FALSE(CodePage::isKnown(name)) << name;
}

TEST(CodePage, BytesThatAreNoCharacterBecomeQuestionMarksAndCharactersThePageLacksAreRefused) {
  auto cp1251 = CodePage::open("CP1251");
  ASSERT_TRUE(cp1251);
  std::string utf8;
  // 0x98 is the one byte CP1251 leaves undefined: iconv has no character
  // for it, Windows reads it as U+0098. Either way no other name comes back.
  if (cp1251->toUtf8("a\x98z", utf8)) {
    std::string back;
    EXPECT_TRUE(cp1251->fromUtf8(utf8, back));
    EXPECT_EQ(back, "a\x98z");
  } else {
    EXPECT_EQ(utf8, "a?z");
  }
  auto cp932 = CodePage::open("CP932");
  ASSERT_TRUE(cp932);
  // A lead byte cut off at the end of the name.
  EXPECT_FALSE(cp932->toUtf8("ab\x93", utf8));
  EXPECT_EQ(utf8, "ab?");
  std::string bytes;
  EXPECT_FALSE(cp1251->fromUtf8("\xE6\x97\xA5.txt", bytes));  // "日" has no place in CP1251
  EXPECT_FALSE(cp1251->fromUtf8("bad \xC3", bytes));            // not UTF-8 at all
}

}  // namespace
