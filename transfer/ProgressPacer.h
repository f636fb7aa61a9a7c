// When a transfer reports progress to the host, and with which percentage.
//
// The data channels show at most 99 %: the bytes may all have moved while
// the server has yet to confirm the file (or refuse it). 100 % belongs to
// the session, once the server's final reply said the transfer succeeded.
#pragma once

#include <cstdint>

class ProgressPacer {
 public:
  static constexpr uint64_t kMinStep = 16384;
  static constexpr uint64_t kMaxStep = 163840;
  static constexpr int kMostBeforeConfirmation = 99;

  // `total` is the expected size; 0 means unknown. It only paces the reports:
  // a transfer may end before or after it, and reports go on past it (a
  // file that grew since it was listed can still be cancelled).
  explicit ProgressPacer(uint64_t total);

  // True when `done` has reached the due count; the next one is then set.
  // Several due counts crossed at once give one report.
  bool due(uint64_t done);

  // 0..99: the share of the expected size, kept below 100. While the size
  // is unknown: 0.
  int percent(uint64_t done) const;

  uint64_t step() const { return mStep; }
  uint64_t nextReport() const { return mNext; }

 private:
  uint64_t mTotal;
  uint64_t mStep;
  uint64_t mNext;
};
