/*
 * Keeps one module pointer for the whole process; a later remember() replaces it.
 */
#include "platform/module_handle.h"

namespace module_handle {
namespace {
void* gHandle = nullptr;
}

void remember(void* handle) { gHandle = handle; }
void* get() { return gHandle; }

}  // namespace module_handle
