/*
 * Wraps runConnectionsEditor as a callable; nothing opens until it is called.
 */
#include "plugin/ConnectionsEditor.h"

#include "ui/dialog_client.h"

ConnectionsEditor defaultConnectionsEditor() { return &runConnectionsEditor; }
