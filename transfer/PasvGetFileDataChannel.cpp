#include "transfer/PasvGetFileDataChannel.h"

#include <cerrno>
#include <cstring>

#include "ace/Time_Value.h"
#include "log/CLog.h"
#include "base/CTCCallbacks.h"

void PasvGetFileDataChannel::setup(const std::string& remotePath, const host::RemoteInfo* info,
                                   DownloadTarget* target, CTCCallbacks* callbacks, CommandChannelStub* stub,
                                   bool protectedData) {
  mRemotePath = remotePath;
  mTotal = host::remoteInfoSize(info);
  mTarget = target;
  mTarget->setListedSize(mTotal);
  setupBase(stub, callbacks, protectedData, &target->outcome());
}

void PasvGetFileDataChannel::onOpen() {
  // The local file stays untouched here: the server has not accepted the
  // "RETR" yet (DownloadTarget opens it on 150/125 or the first byte).
  mPacer = ProgressPacer(mTotal);
}

bool PasvGetFileDataChannel::reportProgress() {
  if (endedFromOutside()) return true;
  if (mCallbacks == nullptr) return false;
  // The whole file's share: a resumed download starts at what it has.
  const int percent = mPacer.percent(mTarget->size());
  noteProgressReported();
  if (!mCallbacks->progress(mRemotePath, mTarget->path(), percent)) return false;
  getLog().log("PasvGetFileDataChannel::GetFile: cancelled by the user");
  mOutcome->cancelled = true;
  if (mStub != nullptr) mStub->abort(host::kFileUserAbort);
  return true;
}

bool PasvGetFileDataChannel::writeBlock(size_t size) {
  if (!mTarget->write(mBuffer, size)) {
    if (mTarget->overran()) {
      getLog() << "PasvGetFileDataChannel::GetFile: " << mTarget->outcome().failure << "; stopped" << endLog;
      if (mStub != nullptr) mStub->abort(host::kFileReadError);
      return false;
    }
    getLog() << "PasvGetFileDataChannel::GetFile: Write Failure: " << mTarget->path() << ": "
             << std::strerror(mTarget->error()) << endLog;
    if (mStub != nullptr) mStub->abort(host::kFileWriteError);
    return false;
  }
  mOutcome->bytes += static_cast<uint64_t>(size);
  return !(mPacer.due(mTarget->size()) && reportProgress());
}

int PasvGetFileDataChannel::onReadable() {
  // TLS hands back one 16 KiB record per receive: the records are gathered
  // into the whole buffer and written with one call, straight to the file.
  size_t filled = 0;
  for (;;) {
    const ssize_t count = peer().recv(mBuffer + filled, sizeof mBuffer - filled, &ACE_Time_Value::zero);
    // Taken now: writing the block and reporting progress below run the
    // file system and the host's callback, which may change errno.
    const int receiveError = errno;
    if (count > 0) {
      if (refuseClearData()) return endChannel();
      noteActivity();
      filled += static_cast<size_t>(count);
      if (filled < sizeof mBuffer) continue;
      if (!writeBlock(filled)) return endChannel();
      filled = 0;
      continue;
    }
    const bool wouldWait =
        count < 0 && (receiveError == ETIME || receiveError == EWOULDBLOCK || receiveError == EAGAIN);
    // What has arrived is written before the end or the wait is looked at.
    if (filled > 0) {
      if (!writeBlock(filled)) return endChannel();
      filled = 0;
      // Writing and the host's progress callback take time: what came
      // meanwhile is read now, in this same call.
      if (wouldWait) continue;
    }
    if (count == 0) {
      // Only the server's close ends a download: the listed size may be
      // stale, or missing.
      getLog().log("PasvGetFileDataChannel::GetFile: close");
      mOutcome->completed = true;
      mOutcome->endedWithoutCloseNotify = peer().endedWithoutCloseNotify();
      // The last chance to stop it before the server confirms the file.
      reportProgress();
      return endChannel();
    }
    if (wouldWait) return 0;
    getLog() << "PasvGetFileDataChannel::GetFile: the data connection broke: " << std::strerror(receiveError)
             << endLog;
    mOutcome->networkFailed = true;
    mOutcome->noteFailure(std::string("the data connection broke: ") + std::strerror(receiveError));
    return endChannel();
  }
}

void PasvGetFileDataChannel::onClose() {
  if (mTarget != nullptr) mTarget->close();
}
