// How a data channel reports to the control channel that created it.
#pragma once

#include <cstdint>

class CommandChannelStub {
 public:
  virtual ~CommandChannelStub() = default;
  // The data channel stops its transfer (a local write or read failure, a
  // send that failed, the user's cancel); result is a host file result code
  // (host::FileResult: 3 read error, 4 write error, 5 user abort). The
  // control channel sends ABOR and the operation returns this code.
  virtual void abort(int result) = 0;
  // One party of the current exchange has finished. A data channel calls it
  // exactly once, from its handle_close, and must not be touched after.
  virtual void Barrier() = 0;
  // Added for downloads and uploads: how the data connection ended, reported
  // once, before Barrier(). `bytes` is what was written to the local file
  // (download) or sent (upload); `complete` is false when the stream broke
  // off (an error, or TLS ending without close_notify) or a local write
  // failed. Without this report the transfer counts as broken off.
  virtual void transferEnded(uint64_t bytes, bool complete) {}
};
