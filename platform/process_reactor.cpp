/*
 * Gives access to ACE's shared reactor and builds separate ones.
 */
#include "platform/process_reactor.h"

#include <ace/Reactor.h>
#include <ace/Select_Reactor.h>

namespace process_reactor {

ACE_Reactor* reactor() { return ACE_Reactor::instance(); }

// Because of `true`, deleting the ACE_Reactor also deletes its ACE_Select_Reactor.
ACE_Reactor* newSessionReactor() { return new ACE_Reactor(new ACE_Select_Reactor, true); }

}  // namespace process_reactor
