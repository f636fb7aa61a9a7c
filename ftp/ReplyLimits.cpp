#include "ftp/ReplyLimits.h"

#include <algorithm>

void ReplyLimits::commandSent(Time deadline) {
  mAwaiting = true;
  mReplyDeadline = deadline;
  mBytes = 0;
  mPreliminary = 0;
}

void ReplyLimits::finalReplyArrived() {
  mAwaiting = false;
  mBytes = 0;
  mPreliminary = 0;
}

bool ReplyLimits::bytesArrived(size_t count) {
  mBytes += count;
  return mBytes <= kMaxBytesWithoutFinal;
}

void ReplyLimits::dataEnded(Time deadline) {
  if (mAwaiting) mReplyDeadline = deadline;
}

ReplyLimits::Reached ReplyLimits::reached(Time now, bool replyRuns, bool loginRuns) const {
  if (loginRuns && now >= mLoginDeadline) return Reached::login;
  if (replyRuns && mAwaiting && now >= mReplyDeadline) return Reached::reply;
  return Reached::none;
}

ReplyLimits::Time ReplyLimits::wait(Time now, Time longest, bool replyRuns,
                                 bool loginRuns) const {
  Time wait = longest;
  if (replyRuns && mAwaiting) wait = std::min(wait, mReplyDeadline - now);
  if (loginRuns) wait = std::min(wait, mLoginDeadline - now);
  // Time the host had control does not count, so a limit may be further off
  // than the wait: the loop then just waits again.
  return std::max(wait, Time(1000));
}
