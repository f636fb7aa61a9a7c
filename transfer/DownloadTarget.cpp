#include "transfer/DownloadTarget.h"

#include <cerrno>
#include <utility>

#include "log/CLog.h"
#include "platform/local_file.h"

DownloadTarget::DownloadTarget(std::string localPath, Mode mode) : mPath(std::move(localPath)), mMode(mode) {}

DownloadTarget::~DownloadTarget() {
  close();
  // After a commit there is no new file left to remove.
  if (mMode == Mode::kReplace) discard();
}

bool DownloadTarget::open() {
  if (mOpenTried) return mFile != nullptr;
  mOpenTried = true;
  mFile = mMode == Mode::kReplace ? local_file::createBeside(mPath, mNewPath)
                                  : local_file::openForAppend(mPath, mAppendFrom);
  if (mFile == nullptr) {
    failed();
    return false;
  }
  mOpenSucceeded = true;
  return true;
}

void DownloadTarget::failed() {
  if (!mOutcome.localFailed) mError = errno;
  mOutcome.localFailed = true;
}

bool DownloadTarget::beginTransfer() {
  mStarted = true;
  return open() || mOpenSucceeded;
}

bool DownloadTarget::write(const char* data, size_t size) {
  if (mOutcome.localFailed) return false;
  if (!open()) return false;
  if (size != 0 && std::fwrite(data, 1, size, mFile) != size) {
    failed();
    return false;
  }
  return true;
}

void DownloadTarget::close() {
  if (mFile == nullptr) return;
  // A full disk often shows only here, when the buffered rest is written.
  if (std::fclose(mFile) != 0) failed();
  mFile = nullptr;
}

LocalFileOutcome::State DownloadTarget::decide(int finalReply) const {
  using State = LocalFileOutcome::State;
  if (mOutcome.cancelled) return State::kCancelled;
  if (mOutcome.localFailed) return State::kFailed;
  if (confirmsTransfer(finalReply) && mOutcome.ended && receivedWhole()) return State::kComplete;
  return State::kIncomplete;
}

bool DownloadTarget::receivedWhole() const {
  if (!mOutcome.completed || mOutcome.networkFailed) return false;
  if (mOutcome.endedWithoutCloseNotify) return false;
  return !mSizeKnown || size() == mExpectedSize;
}

LocalFileOutcome DownloadTarget::finish(int finalReply) {
  using State = LocalFileOutcome::State;
  if (mFinished) return mResult;
  mFinished = true;
  if (mOutcome.completed && mOutcome.endedWithoutCloseNotify)
    mOutcome.noteFailure("the data connection ended without TLS close_notify: the file may have been cut short");
  if (mOutcome.completed && mSizeKnown && size() != mExpectedSize)
    mOutcome.noteFailure("only " + std::to_string(size()) + " of the " + std::to_string(mExpectedSize) +
                         " bytes the server announced arrived");
  // An empty file sends no byte, so the local file may be made only now.
  if (decide(finalReply) == State::kComplete && !mOpenSucceeded) open();
  close();
  State state = decide(finalReply);
  if (state == State::kComplete && mListed != 0 && mAppendFrom + mOutcome.bytes < mListed)
    getLog() << "DownloadTarget: " << mPath << " has " << mAppendFrom + mOutcome.bytes
             << " bytes, fewer bytes than listed (" << mListed << "); the file may have changed on the server"
             << endLog;
  if (state == State::kComplete && !commit()) state = State::kFailed;
  const bool untouched = !mStarted && mOutcome.bytes == 0;
  // A RETR refused outright left nothing to continue. Appended bytes of a
  // transfer the server never announced are cut off even then.
  const bool refused = finalReply == 550 && untouched;
  const bool keep = mKeepPartial && state == State::kIncomplete && !refused && (mStarted || mMode == Mode::kReplace);
  if (state != State::kComplete && !keep) discard();
  mResult.state = state;
  mResult.error = mError;
  mResult.untouched = untouched;
  return mResult;
}

bool DownloadTarget::continueAfterFailure(uint64_t& offset) {
  close();
  mFinished = false;
  mResult = LocalFileOutcome();
  mError = 0;
  mStarted = false;
  mSizeKnown = false;
  mOutcome = DataOutcome();
  offset = 0;
  mAppendFrom = 0;
  const std::string& file = mMode == Mode::kReplace ? mNewPath : mPath;
  if (file.empty()) {
    // Nothing arrived: the next transfer creates the new file itself.
    mOpenTried = false;
    mOpenSucceeded = false;
    return true;
  }
  mOpenTried = true;
  mFile = local_file::openForAppend(file, mAppendFrom);
  mOpenSucceeded = mFile != nullptr;
  if (mFile == nullptr) {
    failed();
    return false;
  }
  offset = mAppendFrom;
  return true;
}

bool DownloadTarget::commit() {
  if (mMode == Mode::kAppend) return true;
  if (local_file::replace(mNewPath, mPath)) {
    mNewPath.clear();
    return true;
  }
  failed();
  return false;
}

void DownloadTarget::discard() {
  if (mMode == Mode::kReplace) {
    if (!mNewPath.empty()) local_file::remove(mNewPath);
    mNewPath.clear();
    return;
  }
  if (mStarted || !mOpenSucceeded) return;
  uint64_t ignored = 0;
  std::FILE* file = local_file::openForAppend(mPath, ignored);
  if (file == nullptr) return;
  local_file::truncate(file, mAppendFrom);
  std::fclose(file);
}
