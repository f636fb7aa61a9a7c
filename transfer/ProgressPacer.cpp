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
  // Keep the spacing even when one block crosses several due counts; one
  // report falls on the expected size itself.
  while (mNext <= done) {
    if (mNext < mTotal && mNext + mStep > mTotal) {
      mNext = mTotal;
    } else {
      mNext += mStep;
    }
  }
  return true;
}

int ProgressPacer::percent(uint64_t done) const {
  if (mTotal == 0) return 0;
  if (done >= mTotal) return kMostBeforeConfirmation;
  return std::min(kMostBeforeConfirmation, static_cast<int>(done * 100 / mTotal));
}
