// How a data channel reports to the control channel that created it.
#pragma once

class CommandChannelStub {
 public:
  virtual ~CommandChannelStub() = default;
  // The data channel stops its transfer; result is a host file result code.
  virtual void abort(int result) = 0;
  // One party of the current exchange has finished.
  virtual void Barrier() = 0;
};
