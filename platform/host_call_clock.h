// A monotonic clock per thread that stands still while that thread has given
// control to the host: a dialog or prompt the user answers, or any other
// call into the host (which may be busy on its main thread). The network
// time limits run on it, so that time the plugin cannot use never counts
// against the server. Another thread's call into the host stops nothing
// here: a deadline is set and checked on the thread that runs its exchange.
#pragma once

#include "ace/Time_Value.h"

namespace host_call_clock {

// Monotonic time without the time this thread spent inside HostCallPause.
ACE_Time_Value now();

// Stops this thread's now() for its lifetime. Nests; only the outermost
// counts. Held by every call out to the host.
class HostCallPause {
 public:
  HostCallPause();
  ~HostCallPause();
  HostCallPause(const HostCallPause&) = delete;
  HostCallPause& operator=(const HostCallPause&) = delete;
};

}  // namespace host_call_clock
