// The reactor behind ACE_Reactor::instance(), chosen once ACE has started.
#pragma once

class ACE_Reactor;

namespace process_reactor {

// Makes the process's reactor the select-based one on every system, so the
// channels meet the same readiness rules everywhere. ACE's default on
// Windows is the event-based WFMO reactor, which reports readiness as
// one-shot network events rather than as a state. Call right after
// ACE::init().
void install();

// The process's one reactor, for the plugin to hand to each session; every
// channel of a session then runs on it.
ACE_Reactor* reactor();

// A new select-based reactor for one session alone (the caller owns it):
// sessions used by different threads at once must not share a reactor,
// whose event loop serves one thread at a time.
ACE_Reactor* newSessionReactor();

}  // namespace process_reactor
