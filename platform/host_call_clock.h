// A monotonic clock that stands still while the host has control: a dialog
// or prompt the user answers, or any other call into the host (which may be
// busy on its main thread). The network time limits run on it, so that time
// the plugin cannot use never counts against the server.
#pragma once

#include "ace/Time_Value.h"

namespace host_call_clock {

// Monotonic time without the time spent inside HostCallPause.
ACE_Time_Value now();

// Stops now() for its lifetime. Nests; only the outermost counts. Held by
// every call out to the host.
class HostCallPause {
 public:
  HostCallPause();
  ~HostCallPause();
  HostCallPause(const HostCallPause&) = delete;
  HostCallPause& operator=(const HostCallPause&) = delete;
};

}  // namespace host_call_clock
