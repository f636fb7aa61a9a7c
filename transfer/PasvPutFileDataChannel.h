// Sends one local file ("STOR") from an UploadSource in blocks of 16 KiB.
//
// Nothing is sent before startSending() (the control channel calls it on
// 150 or 125, after starting TLS where the type protects data). The channel
// reads the file to its end, whatever size open() measured, then closes the
// data connection, which tells the server the file is complete. A cancel
// at a progress report aborts the transfer on the server (abort(5) on the
// stub, as a cancelled download does) and closes it; a failed send or a read
// error close it too. The host's result comes from UploadSource::finish().
#pragma once

#include <string>

#include "transfer/PasvDataChannel.h"
#include "transfer/ProgressPacer.h"
#include "transfer/UploadSource.h"

class PasvPutFileDataChannel : public PasvDataChannel {
 public:
  // 256 KiB: a quarter of the system calls and file reads of 64 KiB and a
  // sixteenth of 16 KiB, for the same bytes (bench/: plain upload CPU per GiB).
  static constexpr size_t kBlockSize = 256 * 1024;

  // User-provided so that `new PasvPutFileDataChannel()` does not zero the
  // send block.
  PasvPutFileDataChannel() {}

  // Called by the control channel before connecting. `source` must already
  // be open (UploadSource::open() succeeded). `remotePath` is the progress
  // report's target, source->path() its source. No pointer is owned; all
  // must outlive the channel.
  void setup(const std::string& remotePath, UploadSource* source, CTCCallbacks* callbacks,
             CommandChannelStub* stub, bool protectedData);

  // Starts sending; the rest follows from the reactor's write events.
  void startSending();

 protected:
  bool onProgressDue() override { return reportProgress(); }
  void onOpen() override;
  void onClose() override;
  // Only the server closing the connection, or TLS housekeeping (TLS 1.3
  // session tickets), arrives here.
  int onReadable() override;
  int onWritable() override;

 private:
  // Reports progress (99 % at most); true when the user asked to stop (the
  // channel has then aborted and must end).
  bool reportProgress();

  std::string mRemotePath;
  UploadSource* mSource = nullptr;
  ProgressPacer mPacer{0};
  bool mStarted = false;
  char mBlock[kBlockSize];
};
