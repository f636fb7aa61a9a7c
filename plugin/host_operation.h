// The host's operation the calling thread is inside: the bracket of
// FsStatusInfo's start and end around a copy of many files, a delete, ...
// Each outermost start gives a number no other operation had; brackets
// inside it belong to it.
#pragma once

#include <cstdint>

namespace host_operation {

void started();
void ended();
// The calling thread's operation; 0 outside any.
uint64_t current();

}  // namespace host_operation
