// The calling thread's last-error value, where the host reads it after a call.
#pragma once

#include <cstdint>

namespace host {
void setLastError(uint32_t value);
uint32_t lastError();
}  // namespace host
