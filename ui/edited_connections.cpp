/*
 * Copies connection records into plain data for the editor and writes the edited data back into
 * the same objects. Ids are positions in a snapshot, so applyEditedConnections needs the snapshot
 * that describeConnections was given, in unchanged order.
 */
#include "ui/edited_connections.h"

#include "connections/connection_options_attributes.h"

void copyEditedRecord(CConnectionMetadata& record, const dialog::RecordData& data) {
  record.setSession(data.session);
  record.setHost(data.host);
  record.setPort(static_cast<uint16_t>(data.port));
  // Texts that could not be used come back as they went, and stay unusable.
  record.setUnusablePortText(data.portText);
  record.setUsername(data.username);
  if (record.getPassword() != data.password) {
    record.setPassword(data.password);
    record.setUndecodablePassword("");
  }
  // An unknown type such as "FOO" is stored as NONE with "FOO" kept beside it; describeConnection
  // prefers that text, so it survives a round trip.
  std::optional<ConnectionType> type = CConnectionMetadataList::knownType(data.type);
  record.setType(type.value_or(NONE));
  record.setUnknownTypeText(type ? "" : data.type);
  record.setGlobal(data.global);
  if (!data.options) return;
  connection_options_attributes::UnusableTexts unusable;
  // Copied before setOptions replaces the options; the comparison below needs the earlier value.
  const std::string oldProxyPassword = record.getOptions().proxyPassword;
  record.setOptions(connection_options_attributes::fromTexts(*data.options, &unusable));
  record.setUnusableOptionTexts(unusable);
  if (record.getOptions().proxyPassword != oldProxyPassword) record.setUndecodableProxyPassword("");
}

dialog::RecordData describeConnection(unsigned id, const CConnectionMetadata& record) {
  dialog::RecordData data;
  data.id = id;
  data.session = record.getSession();
  data.host = record.getHost();
  data.port = record.getPort();
  data.portText = record.getUnusablePortText();
  data.username = record.getUsername();
  data.password = record.getPassword();
  data.type = record.getUnknownTypeText().empty() ? CConnectionMetadataList::typeToString(record.getType())
                                                  : record.getUnknownTypeText();
  data.global = record.isGlobal();
  data.options = connection_options_attributes::textsOf(record.getOptions(), record.getUnusableOptionTexts());
  return data;
}

std::vector<dialog::RecordData> describeConnections(const CConnectionMetadataList::Records& snapshot) {
  std::vector<dialog::RecordData> records;
  // Ids start at 1 because 0 marks a record created in the editor.
  for (size_t i = 0; i < snapshot.size(); ++i)
    records.push_back(describeConnection(static_cast<unsigned>(i + 1), *snapshot[i]));
  return records;
}

bool applyEditedConnections(CConnectionMetadataList& list, const CConnectionMetadataList::Records& snapshot,
                            const std::vector<dialog::RecordData>& edited, std::string& reason) {
  // All ids are checked before the first record is touched, which is what lets a failure leave the
  // list unchanged. With three records, id 4 or a second id 2 fails, while 0 may repeat.
  std::vector<bool> seen(snapshot.size(), false);
  for (const dialog::RecordData& data : edited) {
    if (data.id == 0) continue;
    if (data.id > snapshot.size() || seen[data.id - 1]) {
      reason = "the editor answered with an unknown record " + std::to_string(data.id);
      return false;
    }
    seen[data.id - 1] = true;
  }

  // Holds the final sequence. Edited ids 3, 0, 1 give snapshot[2], a new record, snapshot[0];
  // snapshot[1] is left out.
  CConnectionMetadataList::Records order;
  for (const dialog::RecordData& data : edited) {
    CConnectionMetadata* record;
    if (data.id == 0) {
      record = new CConnectionMetadata();
      list.addConnection(record);
    } else {
      record = snapshot[data.id - 1];
    }
    copyEditedRecord(*record, data);
    order.push_back(record);
  }
  list.setConnections(order);
  return true;
}
