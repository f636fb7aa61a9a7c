// When a transfer reports progress to the host, and with which percentage.
#pragma once

#include <cstdint>

class ProgressPacer {
 public:
  static constexpr uint64_t kMinStep = 16384;
  static constexpr uint64_t kMaxStep = 163840;

  // `total` is the expected size; 0 means unknown. It only paces the reports:
  // a transfer may end before or after it.
  explicit ProgressPacer(uint64_t total);

  // True when `done` has reached the due count; the next one is then set.
  // Several due counts crossed at once give one report.
  bool due(uint64_t done);

  // 0..100; 100 once `finished` (the transfer ended whole, whatever the
  // expected size). While the size is unknown: 0 until the end.
  int percent(uint64_t done, bool finished) const;

  uint64_t step() const { return mStep; }
  uint64_t nextReport() const { return mNext; }

 private:
  uint64_t mTotal;
  uint64_t mStep;
  uint64_t mNext;
};
