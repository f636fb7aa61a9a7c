#include "transfer/DownloadTarget.h"

#include <cerrno>
#include <utility>

#include "log/CLog.h"
#include "platform/host_abi.h"

DownloadTarget::DownloadTarget(std::string localPath) : mPath(std::move(localPath)) {}

DownloadTarget::~DownloadTarget() { close(); }

bool DownloadTarget::open() {
  if (mOpenTried) return mFile != nullptr;
  mOpenTried = true;
  mFile = std::fopen(mPath.c_str(), "wb");
  if (mFile == nullptr) {
    failed();
    return false;
  }
  mOpenSucceeded = true;
  // Unbuffered: the download channel hands over blocks of up to 256 KiB,
  // which a stdio buffer would only copy once more.
  std::setvbuf(mFile, nullptr, _IONBF, 0);
  const std::string early = std::move(mEarly);
  mEarly.clear();
  if (!early.empty() && std::fwrite(early.data(), 1, early.size(), mFile) != early.size()) failed();
  return !mOutcome.localFailed;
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
  if (!mStarted && !mOpenSucceeded) {
    if (mEarly.size() + size > kMaxEarlyBytes) {
      mError = EPROTO;
      mOutcome.networkFailed = true;
      mEarly.clear();
      return false;
    }
    mEarly.append(data, size);
    return true;
  }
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
  return !mHasAnnounced || mOutcome.bytes >= mAnnounced;
}

int DownloadTarget::finish(int finalReply) {
  close();
  if (mOutcome.cancelled) return host::kFileUserAbort;
  if (mOutcome.localFailed) return host::kFileWriteError;
  if (mOutcome.completed && mOutcome.endedWithoutCloseNotify)
    mOutcome.noteFailure("the data connection ended without TLS close_notify: the file may have been cut short");
  if (mOutcome.completed && mHasAnnounced && mOutcome.bytes < mAnnounced)
    mOutcome.noteFailure("only " + std::to_string(mOutcome.bytes) + " of the " + std::to_string(mAnnounced) +
                         " bytes the server announced arrived");
  if (confirmsTransfer(finalReply) && mOutcome.ended && receivedWhole()) {
    if (mListed != 0 && mOutcome.bytes < mListed)
      getLog() << "DownloadTarget: " << mPath << " has " << mOutcome.bytes << " bytes, fewer bytes than listed ("
               << mListed << "); the file may have changed on the server" << endLog;
    // An empty file sends no byte, so the local file may exist only now.
    if (!mOpenSucceeded && !open()) return host::kFileWriteError;
    close();
    return mOutcome.localFailed ? host::kFileWriteError : host::kFileOk;
  }
  if (finalReply == 550 && !mStarted && mOutcome.bytes == 0) return host::kFileNotFound;
  return host::kFileReadError;
}
