// How the dispatcher opens the connections editor. The editor edits the list
// in place and writes both files when the user leaves it with Close. Other
// threads read the list under `recordsLock`: the editor takes it to read the
// records and to apply its edits, never while the user has the dialog.
#pragma once

#include <functional>
#include <mutex>
#include <string>

#include "connections/CConnectionMetadataList.h"

// Returns false when the editor could not open (no display, helper missing);
// the reason has been logged. With `selected` not empty the editor opens on
// the connection of that name.
using ConnectionsEditor =
    std::function<bool(CConnectionMetadataList& list, std::recursive_mutex& recordsLock, const std::string& globalPath,
                       const std::string& userPath, const std::string& selected)>;

// The real editor (the dialog helper on Linux).
ConnectionsEditor defaultConnectionsEditor();
