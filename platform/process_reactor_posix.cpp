#include "platform/process_reactor.h"

namespace process_reactor {
// ACE's default here is already the select reactor.
void install() {}
}  // namespace process_reactor
