#include "ftp/ReplyLimits.h"

#include <algorithm>

void ReplyLimits::commandSent(const ACE_Time_Value& deadline) {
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

void ReplyLimits::dataEnded(const ACE_Time_Value& deadline) {
  if (mAwaiting) mReplyDeadline = deadline;
}

ReplyLimits::Reached ReplyLimits::reached(const ACE_Time_Value& now, bool replyRuns, bool loginRuns) const {
  if (loginRuns && now >= mLoginDeadline) return Reached::login;
  if (replyRuns && mAwaiting && now >= mReplyDeadline) return Reached::reply;
  return Reached::none;
}

ACE_Time_Value ReplyLimits::wait(const ACE_Time_Value& now, const ACE_Time_Value& longest, bool replyRuns,
                                 bool loginRuns) const {
  ACE_Time_Value wait = longest;
  if (replyRuns && mAwaiting) wait = std::min(wait, mReplyDeadline - now);
  if (loginRuns) wait = std::min(wait, mLoginDeadline - now);
  // Time the host had control does not count, so a limit may be further off
  // than the wait: the loop then just waits again.
  return std::max(wait, ACE_Time_Value(0, 1000));
}
