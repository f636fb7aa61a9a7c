/*
 * Passes the value straight through to the Win32 per-thread last error.
 */
#include "platform/last_error.h"

#include <windows.h>

namespace host {
void setLastError(uint32_t value) { ::SetLastError(value); }
uint32_t lastError() { return ::GetLastError(); }
}  // namespace host
