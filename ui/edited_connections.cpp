/*
 * Copies connection records into the plain form the editor gets, and applies the edited list to
 * the plugin's own records. Both directions need the same snapshot, because an id is a position in
 * it plus one. Edits are checked as a whole before the first record is changed.
 */
#include "ui/edited_connections.h"

namespace {

void copyInto(CConnectionMetadata& record, const dialog::RecordData& data) {
  record.setSession(data.session);
  record.setHost(data.host);
  // The cast loses nothing for decoded data, as readRecords refuses ports above 65535.
  record.setPort(static_cast<uint16_t>(data.port));
  // Texts that could not be used come back as they went, and stay unusable.
  record.setUnusablePortText(data.portText);
  record.setUsername(data.username);
  // An unchanged password must leave the undecodable stored text alone, or merely opening and
  // saving would lose it.
  if (record.getPassword() != data.password) {
    record.setPassword(data.password);
    record.setUndecodablePassword("");
  }
  // An unknown type is stored as NONE with its text kept beside it, and describeConnections sends
  // that text again.
  std::optional<ConnectionType> type = CConnectionMetadataList::knownType(data.type);
  record.setType(type.value_or(NONE));
  record.setUnknownTypeText(type ? "" : data.type);
  record.setGlobal(data.global);
}

}  // namespace

std::vector<dialog::RecordData> describeConnections(const CConnectionMetadataList::Records& snapshot) {
  std::vector<dialog::RecordData> records;
  for (size_t i = 0; i < snapshot.size(); ++i) {
    const CConnectionMetadata& r = *snapshot[i];
    dialog::RecordData data;
    data.id = static_cast<unsigned>(i + 1);
    data.session = r.getSession();
    data.host = r.getHost();
    data.port = r.getPort();
    data.portText = r.getUnusablePortText();
    data.username = r.getUsername();
    data.password = r.getPassword();
    data.type = r.getUnknownTypeText().empty() ? CConnectionMetadataList::typeToString(r.getType())
                                               : r.getUnknownTypeText();
    data.global = r.isGlobal();
    records.push_back(std::move(data));
  }
  return records;
}

bool applyEditedConnections(CConnectionMetadataList& list, const CConnectionMetadataList::Records& snapshot,
                            const std::vector<dialog::RecordData>& edited, std::string& reason) {
  std::vector<bool> seen(snapshot.size(), false);
  for (const dialog::RecordData& data : edited) {
    if (data.id == 0) continue;
    // The range test protects the index into seen. Id 0 is skipped above, so it may occur
    // repeatedly.
    if (data.id > snapshot.size() || seen[data.id - 1]) {
      reason = "the editor answered with an unknown record " + std::to_string(data.id);
      return false;
    }
    seen[data.id - 1] = true;
  }

  // With three snapshot records, edited ids 2, 0, 1 give snapshot[1], a new record, snapshot[0];
  // snapshot[2] is left out.
  CConnectionMetadataList::Records order;
  for (const dialog::RecordData& data : edited) {
    CConnectionMetadata* record;
    if (data.id == 0) {
      record = new CConnectionMetadata();
      list.addConnection(record);
    } else {
      record = snapshot[data.id - 1];
    }
    copyInto(*record, data);
    order.push_back(record);
  }
  list.setConnections(order);
  return true;
}
