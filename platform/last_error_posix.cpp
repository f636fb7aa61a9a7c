#include "platform/last_error.h"

#include <cerrno>

namespace host {
// The host reads errno right after FsFindFirst / FsFindNext return.
void setLastError(uint32_t value) { errno = static_cast<int>(value); }
uint32_t lastError() { return static_cast<uint32_t>(errno); }
}  // namespace host
