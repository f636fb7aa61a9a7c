// What the wide exports need to know of the 8-bit ones' state.
#pragma once

namespace exports_state {

// Whether FsInit has made the dispatcher.
bool initialised();
// The plugin number FsInit was given.
int pluginNumber();

}  // namespace exports_state
