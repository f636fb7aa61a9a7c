#include "transfer/ProgressPacer.h"

#include <algorithm>

ProgressPacer::ProgressPacer(uint64_t total) : mTotal(total) {
  if (total == 0) {
    // Nothing to take a hundredth of: report rarely, but often enough that
    // the user can still cancel a long transfer.
    mStep = kMaxStep;
    mNext = kMaxStep;
  } else {
    mStep = std::clamp(total / 100, kMinStep, kMaxStep);
    mNext = total / 100;
  }
}

bool ProgressPacer::due(uint64_t done) {
  if (done < mNext) return false;
  // Keep the spacing even when one block crosses several due counts.
  while (mNext <= done) {
    if (mTotal != 0 && mNext >= mTotal) {
      mNext = UINT64_MAX;  // past the expected size: only the final report is left
    } else if (mTotal != 0 && mNext + mStep > mTotal) {
      mNext = mTotal;
    } else {
      mNext += mStep;
    }
  }
  return true;
}

int ProgressPacer::percent(uint64_t done, bool finished) const {
  // The end is the end, also when the file shrank since it was listed.
  if (finished) return 100;
  if (mTotal == 0) return 0;
  if (done >= mTotal) return 100;
  return static_cast<int>(done * 100 / mTotal);
}
