// The host's wide text and ours: round trips of every plane, and what is
// refused or replaced rather than guessed.
#include <gtest/gtest.h>

#include "platform/utf16.h"

namespace {

TEST(Utf16, NamesOfEveryPlaneGoBothWaysUnchanged) {
  for (const std::string name : {"plain.txt", "café.txt", "Привет мир.txt", "日本語.txt", "😀.txt", "a😀b𝄞c"}) {
    const std::u16string wide = utf16::fromUtf8(name);
    std::string back;
    ASSERT_TRUE(utf16::toUtf8(wide.c_str(), back)) << name;
    EXPECT_EQ(back, name);
  }
  EXPECT_EQ(utf16::fromUtf8("😀"), (std::u16string{0xD83D, 0xDE00}));
  EXPECT_EQ(utf16::fromUtf8("Ж"), std::u16string(1, char16_t(0x0416)));
}

TEST(Utf16, AnUnpairedSurrogateFromTheHostIsRefused) {
  const std::u16string cases[] = {
      {u'a', char16_t(0xD83D), u'b'},   // a high half with no low half
      {u'a', char16_t(0xDE00)},         // a low half alone
      {char16_t(0xD83D)},               // a high half at the end
      {char16_t(0xDE00), char16_t(0xD83D)},  // the halves the wrong way round
  };
  for (const std::u16string& text : cases) {
    std::string utf8 = "left over";
    EXPECT_FALSE(utf16::toUtf8(text.c_str(), utf8));
    EXPECT_EQ(utf8, "");
  }
}

TEST(Utf16, BytesThatAreNoUtf8BecomeTheReplacementCharacter) {
  struct Case {
    std::string bytes;
    std::u16string wide;
  } cases[] = {
      {"a\xFF" "b", u"a\uFFFDb"},             // no lead byte
      {"a\xC3", u"a\uFFFD"},                  // cut short at the end
      {"\xC0\xAF", u"\uFFFD\uFFFD"},          // an overlong "/"
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // a surrogate written in UTF-8
      {"\xE9t\xE9", u"\uFFFDt\uFFFD"},        // ISO-8859-1 "été"
  };
  for (const Case& c : cases) EXPECT_EQ(utf16::fromUtf8(c.bytes), c.wide) << c.bytes;
}

TEST(Utf16, ACopyIntoASmallBufferNeverSplitsAPair) {
  char16_t buffer[4];
  EXPECT_TRUE(utf16::copyTerminated(u"abc", buffer, 4));
  EXPECT_EQ(std::u16string(buffer), u"abc");
  // "ab😀" needs five units with its terminator: the pair is left out whole.
  EXPECT_FALSE(utf16::copyTerminated(utf16::fromUtf8("ab😀"), buffer, 4));
  EXPECT_EQ(std::u16string(buffer), u"ab");
  EXPECT_FALSE(utf16::copyTerminated(utf16::fromUtf8("a😀"), buffer, 2));
  EXPECT_EQ(std::u16string(buffer), u"a");
}

}  // namespace
