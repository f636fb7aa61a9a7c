#include "plugin/ConnectionsEditor.h"

#if __has_include("ui/runConnectionsEditor.h")
#include "ui/runConnectionsEditor.h"
#else
// Until the dialog client lands in ui/: its entry point as the dispatcher
// calls it. Defined there, not here.
bool runConnectionsEditor(CConnectionMetadataList& list, const std::string& globalPath, const std::string& userPath);
#endif

ConnectionsEditor defaultConnectionsEditor() { return &runConnectionsEditor; }
