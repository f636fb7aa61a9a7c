#include <gtest/gtest.h>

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
      run.percent.push_back(pacer.percent(done, false));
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
  EXPECT_EQ(run.percent.back(), 100);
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
  EXPECT_EQ(ProgressPacer(0).percent(1000000, true), 100);
}

TEST(ProgressPacerTest, ATransferLargerThanExpectedStaysAtHundred) {
  const PacedRun run = simulate(100000, 400000, 16384);
  for (int p : run.percent) EXPECT_LE(p, 100);
  // Past the expected size only the final report is left.
  EXPECT_LE(run.at.back(), 114688u);
  EXPECT_EQ(ProgressPacer(100000).percent(400000, true), 100);
  // A file that shrank ends at 100 too.
  EXPECT_EQ(ProgressPacer(100000).percent(40000, false), 40);
  EXPECT_EQ(ProgressPacer(100000).percent(40000, true), 100);
  // A 5 GiB file: no overflow in the percentage.
  EXPECT_EQ(ProgressPacer(5368709120ULL).percent(2684354560ULL, false), 50);
}

}  // namespace
