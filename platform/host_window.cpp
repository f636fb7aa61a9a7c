/*
 * Keeps one process-wide window handle, null until one is remembered.
 */
#include "platform/host_window.h"

namespace host {
namespace {
void* gHostWindow = nullptr;
}  // namespace

void rememberHostWindow(void* window) { gHostWindow = window; }
void* rememberedHostWindow() { return gHostWindow; }

}  // namespace host
