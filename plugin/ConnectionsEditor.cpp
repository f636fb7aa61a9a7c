#include "plugin/ConnectionsEditor.h"

#include "ui/DialogClient.h"

ConnectionsEditor defaultConnectionsEditor() { return &runConnectionsEditor; }
