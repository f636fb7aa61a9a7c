// The reply reader's bounds: a server that never ends a line or a reply
// must not make the client buffer without end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ftp/ReplyReader.h"

namespace {

TEST(ReplyLimits, AnEndlessLineOverflowsInsteadOfGrowing) {
  ReplyReader reader;
  std::vector<std::string> lines;
  const std::string chunk(4096, 'x');
  size_t fed = 0;
  while (!reader.overflowed() && fed < 4 * ReplyReader::kMaxLineBytes) {
    reader.feed(chunk.data(), chunk.size(), lines);
    fed += chunk.size();
    EXPECT_LE(reader.rest().size(), ReplyReader::kMaxLineBytes);
  }
  EXPECT_TRUE(reader.overflowed());
  EXPECT_LE(fed, ReplyReader::kMaxLineBytes + chunk.size());
  EXPECT_TRUE(lines.empty());
  // Nothing after the overflow counts as a reply, not even a good line.
  reader.feed("226 done\r\n", 10, lines);
  EXPECT_TRUE(lines.empty());
  reader.reset();
  reader.feed("226 done\r\n", 10, lines);
  EXPECT_EQ(lines, std::vector<std::string>{"226 done"});
}

TEST(ReplyLimits, AnOverlongLineWithItsEndInTheSameReadOverflows) {
  ReplyReader reader;
  std::vector<std::string> lines;
  const std::string line = "226 " + std::string(ReplyReader::kMaxLineBytes, 'y') + "\r\n227 next\r\n";
  reader.feed(line.data(), line.size(), lines);
  EXPECT_TRUE(reader.overflowed());
  EXPECT_TRUE(lines.empty());
}

TEST(ReplyLimits, AMultiLineReplyOfMegabytesOverflowsButALongBannerIsRead) {
  ReplyReader reader;
  std::vector<std::string> lines;
  std::string banner = "220-Welcome\r\n";
  while (banner.size() < 200 * 1024) banner += "220-and some more text for the banner\r\n";
  banner += "220 ready\r\n";
  reader.feed(banner.data(), banner.size(), lines);
  EXPECT_FALSE(reader.overflowed());
  EXPECT_EQ(lines, std::vector<std::string>{"220 ready"});

  lines.clear();
  reader.feed("150-start\r\n", 11, lines);
  const std::string text(1000, 't');
  size_t fed = 0;
  while (!reader.overflowed() && fed < 3 * ReplyReader::kMaxReplyBytes) {
    const std::string line = text + "\r\n";
    reader.feed(line.data(), line.size(), lines);
    fed += line.size();
  }
  EXPECT_TRUE(reader.overflowed());
  // Line ends are not counted, so a little more than the limit goes in.
  EXPECT_LE(fed, ReplyReader::kMaxReplyBytes + 64 * 1024);
  EXPECT_TRUE(lines.empty());
}

TEST(ReplyLimits, LinesAtTheLimitAreStillReplies) {
  ReplyReader reader;
  std::vector<std::string> lines;
  const std::string line = "257 \"" + std::string(ReplyReader::kMaxLineBytes - 6, 'p') + "\"";
  ASSERT_EQ(line.size(), ReplyReader::kMaxLineBytes);
  const std::string bytes = line + "\r\n";
  reader.feed(bytes.data(), bytes.size(), lines);
  EXPECT_FALSE(reader.overflowed());
  EXPECT_EQ(lines, std::vector<std::string>{line});
}

}  // namespace
