#include "transfer/PasvPutFileDataChannel.h"

#include <cerrno>
#include <cstring>

#include "ace/Reactor.h"
#include "ace/Time_Value.h"
#include "base/CTCCallbacks.h"
#include "wire/ftp_limits.h"
#include "log/CLog.h"
#include "platform/host_abi.h"

namespace {
// Blocks sent per write event before the reactor gets its turn again (the
// control connection, timers); 1 MiB.
constexpr int kBlocksPerEvent = static_cast<int>((1024 * 1024) / PasvPutFileDataChannel::kBlockSize);
}  // namespace

void PasvPutFileDataChannel::setup(const std::string& remotePath, UploadSource* source, CTCCallbacks* callbacks,
                                   CommandChannelStub* stub, bool protectedData) {
  mRemotePath = remotePath;
  mSource = source;
  setupBase(stub, callbacks, protectedData, &source->outcome());
}

void PasvPutFileDataChannel::onOpen() {
  mPacer = ProgressPacer(mSource->size());
  mStarted = false;
}

void PasvPutFileDataChannel::startSending() {
  if (mStarted) return;
  mStarted = true;
  // The stall watch counts from the start of the transfer.
  noteActivity();
  if (refuseClearData()) {
    closeChannel();
    return;
  }
  if (reactor()->register_handler(this, ACE_Event_Handler::WRITE_MASK) == -1) {
    getLog().log("PasvPutFileDataChannel: the data connection cannot be written");
    mOutcome->networkFailed = true;
    closeChannel();
  }
}

int PasvPutFileDataChannel::onReadable() {
  char scratch[4096];
  for (;;) {
    const ssize_t count = peer().recv(scratch, sizeof scratch, &ACE_Time_Value::zero);
    if (count > 0) continue;  // a server has nothing to send here; dropped
    if (count < 0 && (errno == ETIME || errno == EWOULDBLOCK || errno == EAGAIN)) return 0;
    // The server closed (or broke) the connection before the file was
    // complete: a full disk, a quota, a refusal.
    getLog().log("PasvPutFileDataChannel: the server closed the data connection before the end of the file");
    mOutcome->networkFailed = true;
    mOutcome->noteFailure("the server closed the data connection before the whole file was sent");
    return endChannel();
  }
}

int PasvPutFileDataChannel::onWritable() {
  if (!mStarted) {
    // Writable before the server's 150: nothing may be sent yet.
    getLog().debug("PasvPutFileDataChannel::->close");
    return PasvDataChannel::onWritable();
  }
  const ACE_Time_Value stallLimit = ftp_limits::replyTimeout();
  for (int block = 0; block < kBlocksPerEvent; ++block) {
    const ssize_t count = mSource->read(mBlock, kBlockSize);
    if (count < 0) {
      getLog() << "PasvPutFileDataChannel: cannot read " << mSource->path() << ": " << std::strerror(errno)
               << endLog;
      mOutcome->localFailed = true;
      return endChannel();
    }
    if (count == 0) {
      // End of the file, whatever size was measured at the start: closing
      // the data connection is what tells the server the file is whole.
      getLog().debug("PasvPutFileDataChannel::->close");
      mOutcome->completed = true;
      // The last chance to stop it before the server confirms the file.
      reportProgress();
      return endChannel();
    }
    if (peer().send_n(mBlock, static_cast<size_t>(count), &stallLimit) != count) {
      const int error = errno;
      getLog() << "PasvPutFileDataChannel::!!not fully transfered: " << std::strerror(error) << endLog;
      mOutcome->networkFailed = true;
      mOutcome->noteFailure(error == ETIME ? std::string("the data connection took no data in time")
                                           : "the data connection broke before the whole file was sent: " +
                                                 std::string(std::strerror(error)));
      return endChannel();
    }
    noteActivity();
    mOutcome->bytes += static_cast<uint64_t>(count);
    if (mPacer.due(mSource->offset() + mOutcome->bytes) && reportProgress()) return endChannel();
  }
  return 0;
}

bool PasvPutFileDataChannel::reportProgress() {
  noteProgressReported();
  if (endedFromOutside()) return true;
  if (mCallbacks == nullptr || !mCallbacks->progress(mSource->path(), mRemotePath, mPacer.percent(mSource->offset() + mOutcome->bytes)))
    return false;
  // What the server keeps of it is the session's to say: it knows whether
  // the name held a file before.
  getLog().log("PasvPutFileDataChannel: the upload of " + mRemotePath + " was cancelled by the user");
  mOutcome->cancelled = true;
  if (mStub != nullptr) mStub->abort(host::kFileUserAbort);
  return true;
}

void PasvPutFileDataChannel::onClose() {
  if (mSource != nullptr) mSource->close();
}
