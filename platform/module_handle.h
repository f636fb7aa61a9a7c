// The handle of the module this code was loaded in (the DLL on Windows),
// remembered at the library's first attach. Code that must name its own
// module to the OS (the toolkit's resources, dialogs) reads it here.
#pragma once

namespace module_handle {

void remember(void* handle);
// nullptr until the first attach.
void* get();

}  // namespace module_handle
