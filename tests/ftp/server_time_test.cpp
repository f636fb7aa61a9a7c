// The server's file times (MDTM replies, MFMT arguments): what is read, what
// is refused, and that writing and reading agree.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "ftp/server_time.h"

namespace {

// 2020-01-02 03:04:05 UTC as a host file time.
constexpr uint64_t kSecond = 10000000ull;
// Unix seconds, moved from 1970 to the 1601 epoch by adding 11644473600, then counted in units of
// 100 ns.
constexpr uint64_t kTime = (1577934245ull + 11644473600ull) * kSecond;

TEST(ServerTime, ReadsTheTimeWithOrWithoutFraction) {
  struct Case {
    const char* text;
    uint64_t expected;
  };
  // The fraction is kept to milliseconds: ".5" adds 5000000 units, while ".123456" adds 1230000,
  // its last three digits dropped.
  const Case cases[] = {
      {"20200102030405", kTime},
      {" 20200102030405", kTime},
      {"20200102030405.5", kTime + 5000000},
      {"20200102030405.123456", kTime + 1230000},
      {"20200229000000", (1582934400ull + 11644473600ull) * kSecond},
      {"16010101000000", 0},
  };
  for (const Case& c : cases) {
    uint64_t time = 1;
    EXPECT_TRUE(server_time::parse(c.text, time)) << c.text;
    EXPECT_EQ(time, c.expected) << c.text;
  }
}

TEST(ServerTime, RefusesWhatIsNoTime) {
  // One digit short, month 13, February 30, hour 25, second 60, a dot without digits, trailing
  // text, separators, and a year before 1601.
  for (const char* text : {"", "2020010203040", "20201302030405", "20200230030405", "20200102250405",
                           "20200102030460", "20200102030405.", "20200102030405 junk", "2020-01-02 03:04:05",
                           "15991231235959"}) {
    // A value no parse would leave by chance, so the check below shows that a refusal does not
    // touch the output.
    uint64_t time = 7;
    EXPECT_FALSE(server_time::parse(text, time)) << text;
    EXPECT_EQ(time, 7u) << text;
  }
}

TEST(ServerTime, WritesWholeSecondsThatReadBack) {
  EXPECT_EQ(server_time::format(kTime), "20200102030405");
  // The last unit before the next second still formats as :05, so the fraction is cut off and not
  // rounded.
  EXPECT_EQ(server_time::format(kTime + kSecond - 1), "20200102030405");
  EXPECT_EQ(server_time::format(0), "16010101000000");
  // The middle value is 2000-02-29, a leap day in a century year; zero is the epoch itself.
  for (uint64_t time : {kTime, (uint64_t{951782400} + 11644473600u) * kSecond, uint64_t{0}}) {
    uint64_t back = 1;
    ASSERT_TRUE(server_time::parse(server_time::format(time), back));
    EXPECT_EQ(back, time);
  }
}

}  // namespace
