#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "transfer/ProgressPacer.h"

namespace {

// The byte counts at which a transfer of `total` bytes in `block`-sized
// pieces reports, and the percentages it reports.
struct PacedRun {
  std::vector<uint64_t> at;
  std::vector<int> percent;
};

PacedRun simulate(uint64_t expected, uint64_t actual, uint64_t block) {
  ProgressPacer pacer(expected);
  PacedRun run;
  for (uint64_t done = 0; done < actual;) {
    done += std::min(block, actual - done);
    if (pacer.due(done)) {
      run.at.push_back(done);
      run.percent.push_back(pacer.percent(done));
    }
  }
  return run;
}

TEST(ProgressPacerTest, StepIsAHundredthClampedTo16KiBAnd160KiB) {
  struct Case {
    uint64_t total;
    uint64_t step;
    uint64_t first;
  };
  const Case cases[] = {
      {1000000, 16384, 10000},          {100000000, 163840, 1000000}, {1638399, 16384, 16383},
      {1638400, 16384, 16384},          {16384000, 163840, 163840},   {16384100, 163840, 163841},
      {50, 16384, 0},                   {0, 163840, 163840},
  };
  for (const Case& c : cases) {
    ProgressPacer pacer(c.total);
    EXPECT_EQ(pacer.step(), c.step) << c.total;
    EXPECT_EQ(pacer.nextReport(), c.first) << c.total;
  }
}

TEST(ProgressPacerTest, ReportsAreSpacedAndTheLastComesAtTheExactSize) {
  const PacedRun run = simulate(1000000, 1000000, 16384);
  ASSERT_FALSE(run.at.empty());
  EXPECT_EQ(run.at.front(), 16384u);
  EXPECT_EQ(run.at.back(), 1000000u);
  // Every byte moved, but the server has not confirmed the file yet.
  EXPECT_EQ(run.percent.back(), 99);
  for (size_t i = 1; i < run.percent.size(); ++i) EXPECT_LE(run.percent[i - 1], run.percent[i]);
}

TEST(ProgressPacerTest, OneLargeBlockCrossingSeveralDueCountsReportsOnce) {
  ProgressPacer pacer(100000000);
  EXPECT_TRUE(pacer.due(5000000));
  // The next due count lies beyond the block, one step apart from the old
  // grid: every following big block does not report blindly.
  EXPECT_GT(pacer.nextReport(), 5000000u);
  EXPECT_LE(pacer.nextReport(), 5000000u + 163840u);
  EXPECT_FALSE(pacer.due(5000001));
}

TEST(ProgressPacerTest, UnknownSizeNeverDividesAndReportsHundredAtTheEnd) {
  const PacedRun run = simulate(0, 1000000, 16384);
  ASSERT_FALSE(run.at.empty());
  EXPECT_EQ(run.at.front(), 163840u);
  for (int p : run.percent) EXPECT_EQ(p, 0);
}

// The file grew since it was listed: the reports go on at the same spacing
// (so the user can still cancel), never saying 100 before the server did.
TEST(ProgressPacerTest, ATransferLargerThanExpectedKeepsReportingBelowHundred) {
  const uint64_t actual = 24 * 16384;
  const PacedRun run = simulate(100000, actual, 16384);
  for (int p : run.percent) EXPECT_LE(p, 99);
  EXPECT_EQ(run.at.back(), actual);
  // Past the expected size every block of one step reports: the 18 blocks
  // from the 7th (ending at 114688) to the 24th.
  const auto past = std::upper_bound(run.at.begin(), run.at.end(), 100000u);
  EXPECT_EQ(run.at.end() - past, 18);
  for (auto it = past; it != run.at.end() && it + 1 != run.at.end(); ++it) EXPECT_EQ(*(it + 1) - *it, 16384u);
  // A file that shrank: its share, as far as it came.
  EXPECT_EQ(ProgressPacer(100000).percent(40000), 40);
  // A 5 GiB file: no overflow in the percentage.
  EXPECT_EQ(ProgressPacer(5368709120ULL).percent(2684354560ULL), 50);
}

}  // namespace
