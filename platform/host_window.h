// The window the host last handed to the plugin (FsExecuteFile's owner
// window), kept for the dialogs that open over it. On Windows it is an HWND;
// on Linux an object of the host's toolkit that no dialog can use.
#pragma once

namespace host {

// Remembers the handle; null forgets it. Not owned: the host's window
// outlives every dialog the plugin shows.
void rememberHostWindow(void* window);
void* rememberedHostWindow();

}  // namespace host
