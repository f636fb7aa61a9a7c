#include "platform/process_reactor.h"

#include <ace/Reactor.h>

namespace process_reactor {

ACE_Reactor* reactor() { return ACE_Reactor::instance(); }

}  // namespace process_reactor
