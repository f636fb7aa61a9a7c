// Moving the plugin's records to the editor and its edits back.
#pragma once

#include <string>
#include <vector>

#include "connections/CConnectionMetadataList.h"
#include "ui/dialog_protocol.h"

// One record as the editor gets it, under `id`.
dialog::RecordData describeConnection(unsigned id, const CConnectionMetadata& record);
// Gives `record` the editor's fields; a changed password drops a stored value
// that could not be decoded.
void copyEditedRecord(CConnectionMetadata& record, const dialog::RecordData& data);

// The records of `snapshot` as the editor gets them; record i gets id i + 1.
std::vector<dialog::RecordData> describeConnections(const CConnectionMetadataList::Records& snapshot);

// Applies the editor's list to `list`: a record with id i + 1 updates
// snapshot[i] in place, a record with id 0 becomes a new record of the list,
// and the list's sequence becomes the edited order. Records of the snapshot
// that the editor left out are unlinked but stay alive. A changed password
// drops a stored value that could not be decoded. Returns false and changes
// nothing when the edits name an unknown id or one id twice.
bool applyEditedConnections(CConnectionMetadataList& list, const CConnectionMetadataList::Records& snapshot,
                            const std::vector<dialog::RecordData>& edited, std::string& reason);
