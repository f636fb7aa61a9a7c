#include "transfer/DownloadTarget.h"

#include <cerrno>
#include <utility>

#include "log/CLog.h"
#include "platform/host_abi.h"
#include "platform/local_file.h"

DownloadTarget::DownloadTarget(std::string localPath, Mode mode) : mPath(std::move(localPath)), mMode(mode) {}

DownloadTarget::~DownloadTarget() {
  if (!mFinished) {
    close();
    if (mMode == Mode::kReplace) discard();
  }
  close();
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

int DownloadTarget::decide(int finalReply) const {
  if (mOutcome.cancelled) return host::kFileUserAbort;
  if (mOutcome.localFailed) return host::kFileWriteError;
  if (confirmsTransfer(finalReply) && mOutcome.ended && receivedWhole()) return host::kFileOk;
  if (finalReply == 550 && !mStarted && mOutcome.bytes == 0) return host::kFileNotFound;
  return host::kFileReadError;
}

bool DownloadTarget::announcedSize(const std::string& replyText, uint64_t& size) {
  const std::string::size_type end = replyText.rfind(" bytes)");
  if (end == std::string::npos) return false;
  std::string::size_type start = end;
  while (start > 0 && replyText[start - 1] >= '0' && replyText[start - 1] <= '9') --start;
  // 20 digits would not fit; no file is that large.
  if (start == end || start == 0 || replyText[start - 1] != '(' || end - start > 19) return false;
  size = std::stoull(replyText.substr(start, end - start));
  return true;
}

bool DownloadTarget::receivedWhole() const {
  if (!mOutcome.completed || mOutcome.networkFailed) return false;
  if (mOutcome.endedWithoutCloseNotify) return false;
  if (!mHasAnnounced || mOutcome.bytes >= mAnnounced) return true;
  // After a REST some servers (vsftpd) announce the whole file, others
  // (proftpd) what is left of it.
  return mMode == Mode::kAppend && mAppendFrom + mOutcome.bytes >= mAnnounced;
}

int DownloadTarget::finish(int finalReply) {
  if (mFinished) return mResult;
  mFinished = true;
  if (mOutcome.completed && mOutcome.endedWithoutCloseNotify)
    mOutcome.noteFailure("the data connection ended without TLS close_notify: the file may have been cut short");
  if (mOutcome.completed && !receivedWhole() && mHasAnnounced)
    mOutcome.noteFailure("only " + std::to_string(mOutcome.bytes) + " of the " + std::to_string(mAnnounced) +
                         " bytes the server announced arrived");
  // An empty file sends no byte, so the local file may be made only now.
  if (decide(finalReply) == host::kFileOk && !mOpenSucceeded) open();
  close();
  mResult = decide(finalReply);
  if (mResult == host::kFileOk && mListed != 0 && mAppendFrom + mOutcome.bytes < mListed)
    getLog() << "DownloadTarget: " << mPath << " has " << mAppendFrom + mOutcome.bytes
             << " bytes, fewer bytes than listed (" << mListed << "); the file may have changed on the server"
             << endLog;
  if (mResult == host::kFileOk && !commit()) mResult = host::kFileWriteError;
  if (mResult != host::kFileOk) discard();
  return mResult;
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
