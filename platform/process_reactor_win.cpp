#include "platform/process_reactor.h"

#include <ace/Reactor.h>
#include <ace/Select_Reactor.h>

namespace process_reactor {

void install() {
  // ACE owns both objects from here on and deletes them at ACE::fini.
  ACE_Reactor* previous = ACE_Reactor::instance(new ACE_Reactor(new ACE_Select_Reactor, true), true);
  delete previous;
}

}  // namespace process_reactor
