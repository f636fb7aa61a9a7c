#include "transfer/DownloadTarget.h"

#include <cerrno>
#include <utility>

#include "log/CLog.h"
#include "platform/local_file.h"

DownloadTarget::DownloadTarget(std::string localPath, Mode mode) : mPath(std::move(localPath)), mMode(mode) {}

DownloadTarget::~DownloadTarget() {
  close();
  // After a commit there is no new file left to remove.
  if (mMode == Mode::kReplace && !mKept) discard();
}

bool DownloadTarget::open() {
  if (mOpenTried) return mFile != nullptr;
  mOpenTried = true;
  if (mMode == Mode::kReplace && mDescribed) {
    // Taken by another live download (or anything else there): the bytes
    // go to a name of their own instead.
    const std::string part = kept_download::partPathFor(mPath);
    mFile = part_file::create(part, mPath, mLock);
    if (mFile != nullptr) {
      mNewPath = part;
      mFindable = true;
    }
  }
  if (mFile == nullptr)
    mFile = mMode == Mode::kReplace ? local_file::createBeside(mPath, mNewPath)
                                    : local_file::openForAppend(mPath, mAppendFrom);
  if (mFile == nullptr) {
    failed();
    return false;
  }
  noteResumedSize();
  mOpenSucceeded = true;
  return true;
}

void DownloadTarget::noteResumedSize() {
  if (mMode != Mode::kAppend || mResumedKnown) return;
  mResumedKnown = true;
  mResumedFrom = mAppendFrom;
}

void DownloadTarget::failed() {
  // errno is read here, so nothing that may change it can run between the failing call and
  // failed().
  if (!mOutcome.localFailed) mError = errno;
  mOutcome.localFailed = true;
}

bool DownloadTarget::beginTransfer() {
  mStarted = true;
  // The 150 may come after the channel has closed the file: open() then returns false, and
  // mOpenSucceeded still tells that the file was made.
  return open() || mOpenSucceeded;
}

bool DownloadTarget::write(const char* data, size_t size) {
  if (mOutcome.localFailed || mOverran) return false;
  if (!open()) return false;
  uint64_t bound = 0;
  std::string source;
  if (size != 0 && sizeBound(bound, source) && (this->size() > bound || bound - this->size() < size)) {
    mOverran = true;
    const uint64_t left = bound > mAppendFrom ? bound - mAppendFrom : 0;
    mOutcome.noteFailure(mAppendFrom > 0 ? "more bytes arrived than the " + std::to_string(left) +
                                               " left after byte " + std::to_string(mAppendFrom) + " of the " +
                                               std::to_string(bound) + " bytes " + source +
                                               ": the server did not send from byte " + std::to_string(mAppendFrom)
                                         : "more bytes arrived than the " + std::to_string(bound) + " bytes " +
                                               source);
    return false;
  }
  if (size != 0 && std::fwrite(data, 1, size, mFile) != size) {
    failed();
    return false;
  }
  writeRecordOnce();
  return true;
}

void DownloadTarget::describe(const kept_download::Record& record) {
  mRecord = record;
  mDescribed = true;
}

bool DownloadTarget::currentRecord(kept_download::Record& record) const {
  uint64_t learnt = 0;
  if (!learntSize(learnt) || learnt == 0 || mRecord.time == 0) return false;
  record = mRecord;
  record.size = learnt;
  return true;
}

void DownloadTarget::writeRecordOnce() {
  // Written with the first bytes, so that a process that dies leaves bytes
  // that can be taken up; once the 150 has named the size, which the bytes
  // cannot come before.
  if (!mFindable || !mDescribed || mRecordWritten || !mStarted) return;
  kept_download::Record record;
  if (!currentRecord(record)) return;
  std::string error;
  mRecordWritten = kept_download::write(mNewPath, record, &error);
  if (!mRecordWritten) {
    getLog() << "DownloadTarget: no record beside " << mNewPath << ": " << error << endLog;
    // Said once; bytes without a record are never kept. The lock stays:
    // the name is still this download's.
    mDescribed = false;
  }
}

bool DownloadTarget::continueKept(kept_download::Found& found, uint64_t& offset) {
  if (mMode != Mode::kReplace || found.state != kept_download::Found::State::kUsable) return false;
  mNewPath = found.partPath;
  mLock = std::move(found.lock);
  mFindable = true;
  mRecordWritten = true;
  mContinuesKept = true;
  mRecord.size = found.record.size;
  if (mRecord.time == 0) mRecord.time = found.record.time;
  if (!continueAfterFailure(offset)) return false;
  // The record's size binds as the server's: the checks after REST and at
  // the end hold the bytes to it.
  expectSize(found.record.size);
  return true;
}

bool DownloadTarget::keepForLater(uint64_t time, std::string& partPath, std::string* error) {
  close();
  partPath = mNewPath;
  if (mMode != Mode::kReplace || !mFindable || !mDescribed || !mKeepPartial || mOverran || mNewPath.empty()) {
    *error = "no record can be kept for it";
    return false;
  }
  mRecord.time = time;
  kept_download::Record record;
  uint64_t length = 0;
  if (!currentRecord(record)) {
    *error = "the server named no size and time for it";
    return false;
  }
  if (!local_file::regularFileSize(mNewPath, length) || length == 0 || length > record.size) {
    *error = "it holds no bytes of the file";
    return false;
  }
  if (!kept_download::write(mNewPath, record, error)) return false;
  mKept = true;
  return true;
}

void DownloadTarget::close() {
  if (mFile == nullptr) return;
  // A full disk often shows only here, when the buffered rest is written.
  if (std::fclose(mFile) != 0) failed();
  mFile = nullptr;
}

bool DownloadTarget::announced(uint64_t size, bool afterRestart) {
  if (!mTrustAnnounced) return true;
  if (!afterRestart) {
    expectSize(size);
    return true;
  }
  uint64_t whole = 0;
  std::string source;
  const bool wholeKnown = mSizeKnown || (mListed != 0 && (mListedByServer || joinsBytes()));
  if (wholeKnown) {
    whole = mSizeKnown ? mExpectedSize : mListed;
    source = mSizeKnown ? "the server announced before" : "listed";
    const bool fits = size == whole || (whole >= mAppendFrom && size == whole - mAppendFrom);
    if (!fits) {
      mOverran = true;
      mAnnouncedAnother = true;
      mOutcome.noteFailure("after REST " + std::to_string(mAppendFrom) + " the " + std::to_string(size) +
                           " bytes the server announced are neither the whole file of " + std::to_string(whole) +
                           " bytes " + source + " nor what is left of it");
      return false;
    }
    // Either form agrees with it: the server stands behind that size.
    expectSize(whole);
    return true;
  }
  mRestartAnnounced = true;
  mAnnouncedRest = size;
  return true;
}

bool DownloadTarget::sizeBound(uint64_t& bound, std::string& source) const {
  if (!mTrustAnnounced) return false;
  if (mSizeKnown) {
    bound = mExpectedSize;
    source = "the server announced";
    return true;
  }
  bool known = false;
  if (mRestartAnnounced) {
    // Either form of the count: what is left is the larger reading.
    bound = mAppendFrom + mAnnouncedRest;
    source = "the server announced";
    known = true;
  }
  if (mListed != 0 && (mListedByServer || joinsBytes()) && (!known || mListed < bound)) {
    bound = mListed;
    source = "listed";
    known = true;
  }
  return known;
}

LocalFileOutcome::State DownloadTarget::decide(int finalReply) const {
  using State = LocalFileOutcome::State;
  if (mOutcome.cancelled) return State::kCancelled;
  if (mOutcome.localFailed) return State::kFailed;
  if (mOverran) return State::kIncomplete;
  if (confirmsTransfer(finalReply) && mOutcome.ended && receivedWhole()) return State::kComplete;
  return State::kIncomplete;
}

bool DownloadTarget::receivedWhole() const {
  if (!mOutcome.completed || mOutcome.networkFailed) return false;
  if (mOutcome.endedWithoutCloseNotify) return false;
  return lengthAgrees(nullptr);
}

bool DownloadTarget::lengthAgrees(std::string* why, bool* longer) const {
  if (!mTrustAnnounced) return true;
  const uint64_t length = size();
  auto against = [&](uint64_t expected, const std::string& source) {
    if (length == expected) return true;
    if (longer != nullptr) *longer = length > expected;
    if (why != nullptr) {
      *why = length < expected ? "only " + std::to_string(length) + " of the " + std::to_string(expected) +
                                     " bytes " + source + " arrived"
                               : std::to_string(length) + " bytes arrived, more than the " +
                                     std::to_string(expected) + " bytes " + source;
    }
    return false;
  };
  // A listed size binds where the server itself listed it, or where a wrong
  // length would splice two files.
  const bool listedBinds = mListed != 0 && (mListedByServer || joinsBytes());
  if (mSizeKnown) return against(mExpectedSize, "the server announced");
  if (mRestartAnnounced) {
    if (length == mAnnouncedRest) return true;
    // What is left of the file (proftpd) reads the same as a whole file
    // sent again from byte 0 by a server that took the REST and ignored
    // it: another size of the server's decides between the two.
    if (mOutcome.bytes != mAnnouncedRest)
      return against(mAnnouncedRest, "the server announced");
    return !listedBinds || against(mListed, "listed");
  }
  if (listedBinds) return against(mListed, "listed");
  return true;
}

LocalFileOutcome DownloadTarget::finish(int finalReply) {
  using State = LocalFileOutcome::State;
  if (mFinished) return mResult;
  mFinished = true;
  if (mOutcome.completed && mOutcome.endedWithoutCloseNotify)
    mOutcome.noteFailure("the data connection ended without TLS close_notify: the file may have been cut short");
  std::string disagrees;
  bool longer = false;
  if (mOutcome.completed && !mOverran && !lengthAgrees(&disagrees, &longer)) {
    mOutcome.noteFailure(disagrees);
    mCutBack = longer;
  }
  if (mOverran) mCutBack = true;
  if (!mTrustAnnounced && mOutcome.completed)
    getLog() << "DownloadTarget: " << mPath
             << " came in text mode, whose line ends may change on the way: its size cannot be compared with the "
                "server's"
             << endLog;
  // An empty file sends no byte, so the local file may be made only now.
  if (decide(finalReply) == State::kComplete && !mOpenSucceeded) open();
  close();
  State state = decide(finalReply);
  if (state == State::kComplete && mTrustAnnounced && mListed != 0 && size() < mListed)
    getLog() << "DownloadTarget: " << mPath << " has " << mAppendFrom + mOutcome.bytes
             << " bytes, fewer bytes than listed (" << mListed << "); the file may have changed on the server"
             << endLog;
  // Where the server has nothing else to stand behind, its SIZE after the
  // transfer decides (settle()): the file waits beside the target till then.
  if (state == State::kComplete && needsServerSize()) {
    mSettling = true;
    mFinalReply = finalReply;
    mResult.state = state;
    mResult.untouched = false;
    return mResult;
  }
  return conclude(state, finalReply);
}

LocalFileOutcome DownloadTarget::settle(bool known, uint64_t serverSize) {
  using State = LocalFileOutcome::State;
  if (!mSettling) return mResult;
  mSettling = false;
  mAskSize = false;
  if (known) expectSize(serverSize);
  std::string disagrees;
  State state = State::kComplete;
  bool longer = false;
  if (!lengthAgrees(&disagrees, &longer)) {
    mOutcome.noteFailure(disagrees);
    mCutBack = longer;
    state = State::kIncomplete;
  }
  return conclude(state, mFinalReply);
}

LocalFileOutcome DownloadTarget::conclude(LocalFileOutcome::State state, int finalReply) {
  using State = LocalFileOutcome::State;
  if (state == State::kComplete && !commit()) state = State::kFailed;
  const bool untouched = !mStarted && mOutcome.bytes == 0;
  // A RETR refused outright left nothing to continue. Appended bytes of a
  // transfer the server never announced are cut off even then.
  const bool refused = finalReply == 550 && untouched;
  const bool keep = mKeepPartial && state == State::kIncomplete && !refused && (mStarted || mMode == Mode::kReplace);
  // Bytes past the server's size are no part of the file: nothing this
  // transfer appended stays.
  if (state != State::kComplete && mCutBack) cutBack();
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
  // What the server said the file's size is stays: a continuation that
  // finds another size is of another file.
  mOverran = false;
  mCutBack = false;
  mAnnouncedAnother = false;
  mRestartAnnounced = false;
  mAnnouncedRest = 0;
  mContinued = true;
  mSettling = false;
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
  noteResumedSize();
  offset = mAppendFrom;
  return true;
}

bool DownloadTarget::startOver() {
  close();
  // The record describes the old file; the new one's is written with its
  // first bytes, or when they are kept.
  if (mFindable && mRecordWritten) local_file::remove(kept_download::recordPathFor(mNewPath));
  mRecordWritten = false;
  mRecord.time = 0;
  mContinuesKept = false;
  mSizeKnown = false;
  mExpectedSize = 0;
  mRestartAnnounced = false;
  mAnnouncedRest = 0;
  mOverran = false;
  mCutBack = false;
  mAnnouncedAnother = false;
  mAppendFrom = 0;
  mOutcome.bytes = 0;
  if (mMode == Mode::kAppend) {
    // The resumed file's first bytes are of the old version too: it goes
    // back to what it had, and the whole file comes into a new one.
    std::FILE* file = local_file::openForAppend(mPath, mAppendFrom);
    if (file == nullptr) {
      failed();
      return false;
    }
    const bool cut = local_file::truncate(file, mResumedFrom);
    std::fclose(file);
    mAppendFrom = 0;
    if (!cut) {
      failed();
      return false;
    }
    mMode = Mode::kReplace;
    mOpenTried = false;
    mOpenSucceeded = false;
    return true;
  }
  if (mNewPath.empty()) return true;
  mFile = local_file::openForAppend(mNewPath, mAppendFrom);
  if (mFile == nullptr || !local_file::truncate(mFile, 0)) {
    failed();
    return false;
  }
  mAppendFrom = 0;
  return true;
}

void DownloadTarget::cutBack() {
  const std::string& file = mMode == Mode::kReplace ? mNewPath : mPath;
  if (file.empty()) return;
  close();
  uint64_t ignored = 0;
  std::FILE* opened = local_file::openForAppend(file, ignored);
  if (opened == nullptr) return;
  // A resumed file goes back to what it had before the resume: an earlier
  // attempt that broke off before passing the size may have come from the
  // same wrong place.
  local_file::truncate(opened, mMode == Mode::kAppend && mResumedKnown ? mResumedFrom : mAppendFrom);
  std::fclose(opened);
}

bool DownloadTarget::commit() {
  if (mMode == Mode::kAppend) return true;
  if (local_file::replace(mNewPath, mPath)) {
    // Its record goes while the lock still keeps others out.
    if (mFindable) local_file::remove(kept_download::recordPathFor(mNewPath));
    mLock.release();
    mNewPath.clear();
    return true;
  }
  failed();
  return false;
}

void DownloadTarget::discard() {
  if (mMode == Mode::kReplace) {
    if (!mNewPath.empty()) local_file::remove(mNewPath);
    if (mFindable) local_file::remove(kept_download::recordPathFor(mNewPath));
    mLock.release();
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
