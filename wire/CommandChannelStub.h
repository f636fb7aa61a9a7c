// How a data channel reports to the control channel that created it.
#pragma once

class CommandChannelStub {
 public:
  virtual ~CommandChannelStub() = default;
  // The data channel stops its transfer (the user's cancel, a local write
  // failure); result is a host file result code. The control channel sends
  // ABOR and waits for the server's answer as well as the data channel's end.
  virtual void abort(int result) = 0;
  // One party of the current exchange has finished. A data channel calls it
  // exactly once, from its handle_close.
  virtual void Barrier() = 0;
  // True once another thread ended the session's operation (Disconnect,
  // the plugin's unload): the data channel stops at its next progress
  // report, without asking the host, and ends as a broken one.
  virtual bool operationEnded() const { return false; }
};
