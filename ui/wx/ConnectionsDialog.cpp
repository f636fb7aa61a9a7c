#include "ui/wx/ConnectionsDialog.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "log/CLog.h"
#include "ui/portFromText.h"
#include "ui/wx/centreOnScreen.h"
#include "ui/wx/dialogStyle.h"
#include "ui/wx/wxText.h"

namespace {

constexpr const char kNewSession[] = "<new session>";

// Writes a field's text into a record only when it differs from what the
// record shows, so showing a record never rewrites its bytes.
template <typename Set>
void storeIfChanged(const wxTextCtrl* field, const std::string& current, Set set) {
  wxString value = field->GetValue();
  if (value.empty() || value == toWx(current)) return;
  set(fromWx(value));
}

}  // namespace

// clang-format off
wxBEGIN_EVENT_TABLE(ConnectionsDialog, wxDialog)
  EVT_BUTTON(wxID_OK, ConnectionsDialog::OnClose)
  EVT_BUTTON(ConnectionsDialog::kNewId, ConnectionsDialog::OnNew)
  EVT_BUTTON(ConnectionsDialog::kDeleteId, ConnectionsDialog::OnDelete)
  EVT_BUTTON(ConnectionsDialog::kDuplicateId, ConnectionsDialog::OnDuplicate)
  EVT_LISTBOX(ConnectionsDialog::kNameListId, ConnectionsDialog::OnSelect)
  EVT_TEXT(ConnectionsDialog::kSessionId, ConnectionsDialog::OnSessionText)
  EVT_TEXT(ConnectionsDialog::kHostId, ConnectionsDialog::OnHostText)
  EVT_TEXT(ConnectionsDialog::kPortId, ConnectionsDialog::OnPortText)
  EVT_TEXT(ConnectionsDialog::kUsernameId, ConnectionsDialog::OnUsernameText)
  EVT_TEXT(ConnectionsDialog::kPasswordId, ConnectionsDialog::OnPasswordText)
  EVT_COMBOBOX(ConnectionsDialog::kTypeId, ConnectionsDialog::OnType)
  EVT_CHECKBOX(ConnectionsDialog::kGlobalId, ConnectionsDialog::OnGlobal)
  EVT_CLOSE(ConnectionsDialog::OnCloseBox)
  EVT_CHAR_HOOK(ConnectionsDialog::OnCharHook)
wxEND_EVENT_TABLE()
// clang-format on

ConnectionsDialog::ConnectionsDialog(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                                     const wxSize& size)
    : wxDialog(parent, id, title, pos, size, kDialogStyle) {
  getLog().debug("ConnectionsDialog::ConnectionsDialog() called");

  mNameList = new wxListBox(this, kNameListId, wxDefaultPosition, wxDefaultSize, 0, nullptr, wxLB_SINGLE);
  mSessionLabel = new wxStaticText(this, wxID_ANY, "Session:");
  mTypeLabel = new wxStaticText(this, wxID_ANY, "Type:");
  mHostLabel = new wxStaticText(this, wxID_ANY, "Host:");
  mPortLabel = new wxStaticText(this, wxID_ANY, "Port:");
  mUsernameLabel = new wxStaticText(this, wxID_ANY, "Username:");
  mPasswordLabel = new wxStaticText(this, wxID_ANY, "Password:");
  mSessionField = new wxTextCtrl(this, kSessionId, "");
  mGlobalBox = new wxCheckBox(this, kGlobalId, "Global");
  wxString types[] = {"NONE", "PLAIN", "SSL", "AUTH SSL", "AUTH TLS", "AUTH TLS SECURE"};
  mTypeList = new wxComboBox(this, kTypeId, "", wxDefaultPosition, wxDefaultSize, 6, types,
                             wxCB_DROPDOWN | wxCB_READONLY | wxCB_SORT);
  mHostField = new wxTextCtrl(this, kHostId, "");
  mPortField = new wxTextCtrl(this, kPortId, "");
  mUsernameField = new wxTextCtrl(this, kUsernameId, "");
  mPasswordField = new wxTextCtrl(this, kPasswordId, "", wxDefaultPosition, wxDefaultSize, wxTE_PASSWORD);
  mNewButton = new wxButton(this, kNewId, "&New");
  mDuplicateButton = new wxButton(this, kDuplicateId, "&Duplicate");
  mDeleteButton = new wxButton(this, kDeleteId, "D&elete");
  mCloseButton = new wxButton(this, wxID_OK, "&Close");

  auto labelled = [](wxStaticText* label, wxWindow* field) {
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(label, 1, wxALIGN_CENTER_VERTICAL);
    row->Add(field, 4, wxALIGN_CENTER_VERTICAL);
    return row;
  };
  auto* sessionRow = new wxBoxSizer(wxHORIZONTAL);
  sessionRow->Add(mSessionLabel, 1, wxALIGN_CENTER_VERTICAL);
  sessionRow->Add(mSessionField, 3, wxALIGN_CENTER_VERTICAL);
  sessionRow->Add(10, 20);
  sessionRow->Add(mGlobalBox, 1, wxALIGN_CENTER_VERTICAL);
  auto* buttons = new wxGridSizer(1, 4, 0, 10);
  for (wxButton* button : {mNewButton, mDuplicateButton, mDeleteButton, mCloseButton})
    buttons->Add(button, 0, wxALIGN_CENTER);

  auto* form = new wxBoxSizer(wxVERTICAL);
  form->Add(sessionRow, 1, wxEXPAND);
  form->Add(labelled(mTypeLabel, mTypeList), 1, wxEXPAND);
  form->Add(labelled(mHostLabel, mHostField), 1, wxEXPAND);
  form->Add(labelled(mPortLabel, mPortField), 1, wxEXPAND);
  form->Add(labelled(mUsernameLabel, mUsernameField), 1, wxEXPAND);
  form->Add(labelled(mPasswordLabel, mPasswordField), 1, wxEXPAND);
  form->Add(buttons, 1, wxEXPAND);

  auto* top = new wxBoxSizer(wxHORIZONTAL);
  top->Add(mNameList, 10, wxEXPAND);
  top->Add(20, 20);
  top->Add(form, 20, wxEXPAND);
  top->Add(20, 20);
  SetSizer(top);
  SetAutoLayout(true);

  SetTitle("Connections");
  SetSize(ConvertDialogToPixels(wxSize(360, 184)));
  centreOnScreen(*this);
  Layout();
  mGlobalBox->Enable(false);
  mTypeList->SetSelection(1);
  getLog().debug("ConnectionsDialog::ConnectionsDialog() done");
}

ConnectionsDialog::~ConnectionsDialog() = default;

void ConnectionsDialog::setConnections(CConnectionMetadataList& connections) {
  mConnections = &connections;
  listConnections();
}

void ConnectionsDialog::setXMLFilenameGlobal(const std::string& path) {
  mXMLFilenameGlobal = path;
  getLog() << "ConnectionsDialog::setXMLFilenameGlobal() mXMLFilenameGlobal: " << path << endDebug;
  mGlobalBox->Enable(!path.empty());
}

void ConnectionsDialog::setXMLFilenameUser(const std::string& path) {
  mXMLFilenameUser = path;
  getLog() << "ConnectionsDialog::setXMLFilenameUser() mXMLFilenameUser: " << path << endDebug;
}

void ConnectionsDialog::listConnections() {
  mNameList->Clear();
  if (!mConnections) return;
  CConnectionMetadataList::Records records = mConnections->getConnections();
  for (CConnectionMetadata* record : records) {
    getLog().debug("ConnectionsDialog::listConnections() " + record->toString());
    mNameList->Append(toWx(record->getSession()));
  }
  if (mNameList->IsEmpty()) return;
  mNameList->SetSelection(0);
  displayConnections(records.front()->getSession());
}

void ConnectionsDialog::displayConnections(const std::string& name) {
  if (!mConnections) return;
  mCurrent = nullptr;
  mSessionField->SetValue(toWx(name));
  getLog().debug("ConnectionsDialog::displayConnections() session: '" + name + "'");
  for (CConnectionMetadata* record : mConnections->getConnections()) {
    if (record->getSession() != name) continue;
    mCurrent = record;
    fillForm(*record);
    mGlobalBox->SetValue(record->isGlobal());
  }
}

void ConnectionsDialog::fillForm(CConnectionMetadata& record) {
  mTypeList->SetStringSelection(CConnectionMetadataList::typeToString(record.getType()));
  mHostField->SetValue(toWx(record.getHost()));
  mPortField->SetValue(toWx(record.getPortString()));
  mUsernameField->SetValue(toWx(record.getUsername()));
  mPasswordField->SetValue(toWx(record.getPassword()));
}

void ConnectionsDialog::clearForm() {
  mCurrent = nullptr;
  mSessionField->SetValue("");
  mHostField->SetValue("");
  mPortField->SetValue("");
  mUsernameField->SetValue("");
  mPasswordField->SetValue("");
  mTypeList->SetStringSelection("NONE");
}

void ConnectionsDialog::insertAndShow(CConnectionMetadata* record) {
  mCurrent = nullptr;
  mConnections->addConnection(record);
  mNameList->Insert(kNewSession, 0);
  fillForm(*record);
  mNameList->SetSelection(0);
  displayConnections(kNewSession);
}

void ConnectionsDialog::OnNew(wxCommandEvent&) {
  if (!mConnections) return;
  getLog().debug("ConnectionsDialog::OnNew called");
  auto* record = new CConnectionMetadata();
  record->setSession(kNewSession);
  record->setHost("<host name>");
  record->setPort(21);
  record->setUsername("<user name>");
  record->setPassword("");
  record->setType(NONE);
  record->setGlobal(false);
  insertAndShow(record);
  getLog().debug("ConnectionsDialog::OnNew done");
}

void ConnectionsDialog::OnDuplicate(wxCommandEvent&) {
  if (!mConnections || !mCurrent) return;
  getLog().debug("ConnectionsDialog::OnDuplicate called");
  auto* copy = new CConnectionMetadata(*mCurrent);
  copy->setSession(kNewSession);
  insertAndShow(copy);
  getLog().debug("ConnectionsDialog::OnDuplicate done");
}

void ConnectionsDialog::OnDelete(wxCommandEvent&) {
  if (!mConnections || mNameList->IsEmpty()) return;
  int selected = mNameList->GetSelection();
  if (selected == wxNOT_FOUND) selected = 0;
  std::string name = fromWx(mNameList->GetString(selected));
  mNameList->Delete(selected);
  if (!mNameList->IsEmpty()) mNameList->SetSelection(0);

  CConnectionMetadataList::Records records = mConnections->getConnections();
  for (auto it = records.begin(); it != records.end(); ++it) {
    if ((*it)->getSession() != name) continue;
    records.erase(it);  // unlinked only: the list keeps the record alive
    break;
  }
  mConnections->setConnections(records);

  if (!mNameList->IsEmpty())
    displayConnections(fromWx(mNameList->GetString(0)));
  else
    clearForm();
}

void ConnectionsDialog::OnClose(wxCommandEvent&) {
  if (mCloseAction && mConnections) mCloseAction(mConnections->getConnections(), mXMLFilenameGlobal, mXMLFilenameUser);
  EndModal(wxID_OK);
}

void ConnectionsDialog::OnCloseBox(wxCloseEvent&) { EndModal(wxID_CANCEL); }

void ConnectionsDialog::OnCharHook(wxKeyEvent& event) {
  if (event.GetKeyCode() == WXK_ESCAPE) {
    EndModal(wxID_CANCEL);
    return;
  }
  event.Skip();
}

void ConnectionsDialog::OnSelect(wxCommandEvent& event) { displayConnections(fromWx(event.GetString())); }

void ConnectionsDialog::OnSessionText(wxCommandEvent&) {
  if (!mCurrent) return;
  wxString value = mSessionField->GetValue();
  if (value.empty()) return;
  if (value != toWx(mCurrent->getSession())) mCurrent->setSession(fromWx(value));
  int selected = mNameList->GetSelection();
  if (selected != wxNOT_FOUND) mNameList->SetString(selected, value);
}

void ConnectionsDialog::OnHostText(wxCommandEvent&) {
  if (!mCurrent) return;
  storeIfChanged(mHostField, mCurrent->getHost(), [this](const std::string& v) { mCurrent->setHost(v); });
}

void ConnectionsDialog::OnUsernameText(wxCommandEvent&) {
  if (!mCurrent) return;
  storeIfChanged(mUsernameField, mCurrent->getUsername(), [this](const std::string& v) { mCurrent->setUsername(v); });
}

void ConnectionsDialog::OnPortText(wxCommandEvent&) {
  if (!mCurrent) return;
  std::string text = fromWx(mPortField->GetValue());
  if (!text.empty()) mCurrent->setPort(portFromText(text));
}

void ConnectionsDialog::OnPasswordText(wxCommandEvent&) {
  if (!mCurrent) return;
  wxString value = mPasswordField->GetValue();
  if (value != toWx(mCurrent->getPassword())) mCurrent->setPassword(fromWx(value));
}

void ConnectionsDialog::OnType(wxCommandEvent&) {
  if (!mCurrent) return;
  std::string text = fromWx(mTypeList->GetStringSelection());
  if (!text.empty()) mCurrent->setType(CConnectionMetadataList::typeFromString(text));
}

void ConnectionsDialog::OnGlobal(wxCommandEvent&) {
  if (mCurrent) mCurrent->setGlobal(mGlobalBox->GetValue());
}
