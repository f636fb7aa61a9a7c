#include "ui/wx/helper_dialogs.h"

#include <map>

#include "connections/CConnectionMetadataList.h"
#include "ui/edited_connections.h"
#include "ui/wx/CertDialog.h"
#include "ui/wx/ConnectionsDialog.h"
#include "ui/wx/WxApplicationWrapper.h"

namespace {

// Gives the parent window back however the dialog ended.
class ParentWindowLoan {
 public:
  explicit ParentWindowLoan(WxApplicationWrapper& host) : mHost(host), mWindow(host.getParentWindow()) {}
  ~ParentWindowLoan() { mHost.releaseParentWindow(); }
  wxWindow* window() const { return mWindow; }

 private:
  WxApplicationWrapper& mHost;
  wxWindow* mWindow;
};

}  // namespace

dialog::Answer runCertificateDialog(WxApplicationWrapper& host, const dialog::CertificateRequest& request) {
  ParentWindowLoan parent(host);
  dialog::Answer answer;
  answer.outcome = dialog::Outcome::Disconnect;
  // Declared after the loan, so it is destroyed first, while its parent window still exists.
  CertDialog dialogWindow(parent.window(), -1, "Server certificate details");
  dialogWindow.clearReport();
  dialogWindow.setWarning(request.warning);
  for (const std::string& line : request.reportLines) dialogWindow.addLine(line);
  int ended = dialogWindow.ShowModal();
  // Any other result, such as closing the window, leaves Disconnect in place.
  if (ended == wxID_OK) answer.outcome = dialog::Outcome::Accept;
  if (ended == CertDialog::kAlwaysTrustId) answer.outcome = dialog::Outcome::AlwaysTrust;
  return answer;
}

dialog::Answer runConnectionsDialog(WxApplicationWrapper& host, const dialog::ConnectionsRequest& request) {
  CConnectionMetadataList list;
  std::map<const CConnectionMetadata*, unsigned> ids;
  for (const dialog::RecordData& data : request.records) {
    auto* record = new CConnectionMetadata();
    copyEditedRecord(*record, data);
    list.addConnection(record);
    ids[record] = data.id;
  }

  dialog::Answer answer;
  answer.outcome = dialog::Outcome::Cancel;
  {
    ParentWindowLoan parent(host);
    ConnectionsDialog editor(parent.window(), -1, "Connections");
    // Writing the files is the plugin's part: the helper reports Save.
    editor.setCloseAction([&answer](const CConnectionMetadataList::Records&, const std::string&,
                                    const std::string&) { answer.outcome = dialog::Outcome::Close; });
    editor.setGlobalReadOnly(request.globalReadOnly);
    editor.setNotes(request.notes);
    editor.setXMLFilenameGlobal(request.globalPath);
    editor.setXMLFilenameUser(request.userPath);
    editor.setConnections(list);
    if (!request.selected.empty()) editor.selectConnection(request.selected);
    editor.ShowModal();
  }
  for (CConnectionMetadata* record : list.getConnections()) {
    auto known = ids.find(record);
    answer.records.push_back(describeConnection(known == ids.end() ? 0 : known->second, *record));
  }
  return answer;
}
