// The listing receiver's buffer: lines cut anywhere by the network, each
// byte searched once, and the bounds that keep an endless listing out.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

#include "base/DirEntry.h"
#include "listing/DirList.h"
#include "listing/ListingBuffer.h"
#include "listing/MonthTable.h"

namespace {

// Feeds listing text to a ListingBuffer and compares the entries it yields with those of a single
// DirList pass or with fixed values. Text goes in through add(), in any number of calls, and
// finish() then closes the listing; either returns false once a bound is crossed, with the reason
// in failure(). The buffer is built over the fixture's parser and entry list, so a test that
// builds several buffers on them clears mEntries before each one.
class ListingBufferTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("TZ", "UTC", 1);
    tzset();
    initMonthTable();
  }

  static std::string line(const std::string& name, int size = 1) {
    return "-rw-r--r--   1 owner group " + std::to_string(size) + " Jan  1  2020 " + name + "\r\n";
  }

  DirList mParser;
  DirEntryList mEntries;
};

TEST_F(ListingBufferTest, PiecesCutAnywhereGiveTheEntriesOfOnePass) {
  std::string text;
  for (int i = 0; i < 300; ++i) text += line("file " + std::to_string(i), i);
  text += "drwxr-xr-x   2 owner group 4096 Jan  1  2020 last";  // no line feed
  DirEntryList whole;
  DirList().parseData(text, whole);
  ASSERT_EQ(whole.size(), 301u);

  std::mt19937 random(7);
  for (size_t maxPiece : {size_t(1), size_t(2), size_t(17), size_t(4096)}) {
    SCOPED_TRACE(maxPiece);
    mEntries.clear();
    ListingBuffer buffer(mParser, mEntries);
    for (size_t at = 0; at < text.size();) {
      // 1 + random() % maxPiece lies in 1..maxPiece, so the loop always advances, and min() stops
      // it at the end of the text. With maxPiece 1 each byte comes alone, which parts every CR
      // from its LF.
      const size_t piece = std::min(text.size() - at, 1 + random() % maxPiece);
      ASSERT_TRUE(buffer.add(text.data() + at, piece));
      at += piece;
    }
    ASSERT_TRUE(buffer.finish());
    ASSERT_EQ(mEntries.size(), whole.size());
    for (auto a = whole.begin(), b = mEntries.begin(); a != whole.end(); ++a, ++b) {
      EXPECT_EQ(a->mName, b->mName);
      EXPECT_EQ(a->mSize, b->mSize);
      EXPECT_EQ(a->mAttributes, b->mAttributes);
    }
    // Bytes kept from an unfinished line must not be counted again when the next piece arrives, or
    // the one-byte round would end far above the text's size.
    EXPECT_EQ(buffer.bytesScanned(), text.size());
  }
}

// A line that comes in many reads is searched for its end once, not once
// per read: the work grows with the bytes, not with their square.
TEST_F(ListingBufferTest, ALongLineIsSearchedOnce) {
  ListingBuffer::Limits limits;
  // 128 pieces of 64 KiB without a line feed make one line of 8 MiB, far over the default bound of
  // 16384 bytes, so the bound is raised.
  limits.maxLineBytes = 64u * 1024 * 1024;
  ListingBuffer buffer(mParser, mEntries, limits);
  const std::string piece(64 * 1024, 'x');
  uint64_t sent = 0;
  for (int i = 0; i < 128; ++i) {
    ASSERT_TRUE(buffer.add(piece.data(), piece.size()));
    sent += piece.size();
  }
  const std::string rest = "\r\n" + line("after");
  ASSERT_TRUE(buffer.add(rest.data(), rest.size()));
  sent += rest.size();
  ASSERT_TRUE(buffer.finish());
  EXPECT_EQ(buffer.bytesScanned(), sent);
  ASSERT_EQ(mEntries.size(), 1u);
  EXPECT_EQ(mEntries.front().mName, "after");
}

TEST_F(ListingBufferTest, TheLongestLineTheHostCanShowFits) {
  // A link whose name and target both fill the host's name buffer.
  const std::string name(host::kMaxPath - 1, 'n');
  const std::string target(host::kMaxPath - 1, 't');
  // The size is 2^64 - 1, at 20 digits the widest a 64-bit size can be. The buffer below has
  // default limits, so the default line bound must leave room for both names and these columns.
  const std::string text = "lrwxrwxrwx    1 1001     1001     18446744073709551615 Dec 20 22:42 " + name + " -> " + target +
                           "\r\n" + line("after");
  ListingBuffer buffer(mParser, mEntries);
  ASSERT_TRUE(buffer.add(text.data(), text.size()));
  ASSERT_TRUE(buffer.finish());
  ASSERT_EQ(mEntries.size(), 2u);
  EXPECT_EQ(mEntries.front().mName, name);
  EXPECT_EQ(mEntries.front().mLinkTarget, target);
}

TEST_F(ListingBufferTest, GoingOverABoundFailsTheListing) {
  struct Case {
    const char* what;
    ListingBuffer::Limits limits;
    std::string text;
    std::string failure;
  };
  ListingBuffer::Limits tight;
  tight.maxLineBytes = 100;
  tight.maxListingBytes = 1000;
  tight.maxEntries = 5;
  std::string sixEntries, fiveEntries;
  // Each of these lines is 46 bytes, 276 for six, which stays below both byte bounds, so the entry
  // count alone fails the case.
  for (int i = 0; i < 6; ++i) sixEntries += line("f" + std::to_string(i));
  for (int i = 0; i < 5; ++i) fiveEntries += line("f" + std::to_string(i));
  std::string bigListing;
  while (bigListing.size() <= 1000) bigListing += "\r\n";
  const std::vector<Case> cases = {
      {"a line over the default bound", ListingBuffer::Limits(), std::string(16 * 1024 + 1, 'x'),
       "the listing has a line longer than 16384 bytes"},
      {"a line over the bound", tight, line("ok") + std::string(101, 'x') + "\n", "the listing has a line longer than 100 bytes"},
      {"a last line over the bound", tight, std::string(101, 'x'), "the listing has a line longer than 100 bytes"},
      {"too many bytes", tight, bigListing, "the listing is larger than 1000 bytes"},
      {"too many entries", tight, sixEntries, "the listing has more than 5 entries"},
      {"too many entries, the last without its line feed", tight, sixEntries.substr(0, sixEntries.size() - 2),
       "the listing has more than 5 entries"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    mEntries.clear();
    ListingBuffer buffer(mParser, mEntries, c.limits);
    // Which call fails depends on the case; && accepts either one and does not call finish() after
    // add() has refused.
    const bool added = buffer.add(c.text.data(), c.text.size()) && buffer.finish();
    EXPECT_FALSE(added);
    EXPECT_EQ(buffer.failure(), c.failure);
    // Nothing more is taken once a bound is crossed.
    const std::string more = line("more");
    EXPECT_FALSE(buffer.add(more.data(), more.size()));
    EXPECT_FALSE(buffer.finish());
    EXPECT_EQ(buffer.failure(), c.failure);
  }
  // Up to each bound the listing is fine.
  const std::vector<std::string> fits = {fiveEntries, std::string(100, 'x') + "\n", std::string(100, 'x'),
                                         std::string(1000, '\n')};
  for (const std::string& text : fits) {
    mEntries.clear();
    ListingBuffer buffer(mParser, mEntries, tight);
    // The bounds are inclusive and the line feed is not part of a line's length: 100 x's pass with
    // and without one. 1000 bare line feeds reach the total exactly and add no entry.
    EXPECT_TRUE(buffer.add(text.data(), text.size()) && buffer.finish());
    EXPECT_EQ(buffer.failure(), "");
  }
}

TEST_F(ListingBufferTest, ResetStartsANewListing) {
  ListingBuffer::Limits tight;
  tight.maxLineBytes = 100;
  ListingBuffer buffer(mParser, mEntries, tight);
  const std::string over(101, 'x');
  EXPECT_FALSE(buffer.add(over.data(), over.size()) && buffer.finish());
  buffer.reset();
  const std::string unfinished = "-rw-r--r--   1 owner group 1 Jan  1  2020 a";
  EXPECT_TRUE(buffer.add(unfinished.data(), unfinished.size()));
  buffer.reset();
  // Had reset() kept the unfinished line, this leading line end would complete it and "a" would
  // appear beside "b".
  const std::string next = "\r\n" + line("b");
  EXPECT_TRUE(buffer.add(next.data(), next.size()));
  EXPECT_TRUE(buffer.finish());
  ASSERT_EQ(mEntries.size(), 1u);
  EXPECT_EQ(mEntries.front().mName, "b");
}

}  // namespace
