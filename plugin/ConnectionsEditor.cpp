/*
 * Supplies the default connections editor as a lambda that captures nothing, passes its arguments
 * to runConnectionsEditor and returns its result.
 */
#include "plugin/ConnectionsEditor.h"

#include "ui/dialog_client.h"

ConnectionsEditor defaultConnectionsEditor() {
  return [](CConnectionMetadataList& list, std::recursive_mutex& recordsLock, const std::string& globalPath,
            const std::string& userPath, const std::string& selected) {
    return runConnectionsEditor(list, recordsLock, globalPath, userPath, selected);
  };
}
