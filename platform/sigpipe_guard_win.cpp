#include "platform/sigpipe_guard.h"

namespace platform {

// Windows has no SIGPIPE: a send on a closed socket only fails.
SigpipeGuard::SigpipeGuard() {}
SigpipeGuard::~SigpipeGuard() {}

}  // namespace platform
