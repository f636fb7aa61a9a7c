// The reactor behind ACE_Reactor::instance(), chosen once ACE has started.
#pragma once

namespace process_reactor {

// Makes the process's reactor the select-based one on every system, so the
// channels meet the same readiness rules everywhere. ACE's default on
// Windows is the event-based WFMO reactor, which reports readiness as
// one-shot network events rather than as a state. Call right after
// ACE::init().
void install();

}  // namespace process_reactor
