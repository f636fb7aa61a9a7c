// Receives one file ("RETR") into a DownloadTarget.
//
// The download ends only when the server closes the data connection; the
// size from the host's record paces the progress reports and nothing else
// (0 or no record: unknown size). A cancel at a progress report calls
// abort(5) on the stub, a local write failure abort(4); both close the
// data connection. The host's result comes from DownloadTarget::finish().
#pragma once

#include <string>

#include "platform/host_abi.h"
#include "transfer/DownloadTarget.h"
#include "transfer/PasvDataChannel.h"
#include "transfer/ProgressPacer.h"

class PasvGetFileDataChannel : public PasvDataChannel {
 public:
  // User-provided so that `new PasvGetFileDataChannel()` does not zero the
  // receive buffer: 256 KiB of memset and page faults per download, most of
  // a small file's cost.
  PasvGetFileDataChannel() {}

  // Called by the control channel before connecting; `target` must not be
  // null. `remotePath` is the
  // progress report's source, target->path() its target. `info` is read
  // here only (may be null). No pointer is owned; `callbacks`, `stub` and
  // `target` must outlive the channel.
  void setup(const std::string& remotePath, const host::RemoteInfo* info, DownloadTarget* target,
             CTCCallbacks* callbacks, CommandChannelStub* stub, bool protectedData);


 protected:
  void onOpen() override;
  void onClose() override;
  int onReadable() override;
  bool onProgressDue() override { return reportProgress(); }

 private:
  // Reports progress (99 % at most); true when the user asked to stop (the
  // channel has then aborted and must end).
  bool reportProgress();
  // Writes mBuffer[0, size) to the target and reports progress; false when
  // the channel must end (write failure, aborted with 4; or a cancel).
  bool writeBlock(size_t size);

  std::string mRemotePath;
  uint64_t mTotal = 0;
  DownloadTarget* mTarget = nullptr;
  ProgressPacer mPacer{0};
  // One receive takes whatever is pending, up to this much.
  char mBuffer[256 * 1024];
};
