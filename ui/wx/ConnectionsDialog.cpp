#include "ui/wx/ConnectionsDialog.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/listbox.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "log/CLog.h"
#include "ui/connection_options_form.h"
#include "ui/wx/ConnectionOptionsDialog.h"
#include "ui/wx/centre_on_screen.h"
#include "ui/wx/dialog_style.h"
#include "ui/wx/wx_text.h"

namespace {

// The type list in this order. The texts are the file format; what each
// means is shown beside it.
const struct {
  // A row's position in this table is also its index in mTypeList; typeRow() and readForm() rely
  // on that.
  ConnectionType type;
  const char* meaning;
} kTypes[] = {
    {AUTH_TLS_SECURE, "TLS for commands and data (recommended)"},
    {SSL, "TLS from the first byte, for commands and data"},
    {AUTH_SSL, "TLS for commands and data, older servers"},
    {AUTH_TLS, "TLS for commands only, data in the clear"},
    // The two send exactly the same (no AUTH, no PBSZ or PROT; the password
    // goes in the clear); PLAIN stays for the files that name it.
    {NONE, "no encryption: password and data in the clear"},
    {PLAIN, "the same as NONE (an older name for it)"},
};
constexpr int kTypeCount = sizeof(kTypes) / sizeof(kTypes[0]);

// For a type outside the table the result is wxNOT_FOUND, which leaves the type list with nothing
// selected.
int typeRow(ConnectionType type) {
  for (int i = 0; i < kTypeCount; ++i)
    if (kTypes[i].type == type) return i;
  return wxNOT_FOUND;
}

// The field's text as the record's own bytes while it shows them unchanged,
// so that a name in another code page is never rewritten by showing it.
std::string textOf(const wxTextCtrl* field, const std::string& shown) {
  wxString value = field->GetValue();
  return value == toWx(shown) ? shown : fromWx(value);
}

// Lets OnSave() tell whether the form holds anything that its record does not.
bool sameValues(const connection_form::Values& a, const connection_form::Values& b) {
  return a.session == b.session && a.host == b.host && a.port == b.port && a.username == b.username &&
         a.password == b.password && a.type == b.type && a.global == b.global;
}

constexpr const char kGlobalPasswordNote[] =
    "A password of a global connection can be read by every user of this computer.";

}  // namespace

// clang-format off
wxBEGIN_EVENT_TABLE(ConnectionsDialog, wxDialog)
  EVT_BUTTON(wxID_OK, ConnectionsDialog::OnSave)
  EVT_BUTTON(wxID_CANCEL, ConnectionsDialog::OnCancel)
  EVT_BUTTON(ConnectionsDialog::kNewId, ConnectionsDialog::OnNew)
  EVT_BUTTON(ConnectionsDialog::kDeleteId, ConnectionsDialog::OnDelete)
  EVT_BUTTON(ConnectionsDialog::kDuplicateId, ConnectionsDialog::OnDuplicate)
  EVT_BUTTON(ConnectionsDialog::kOptionsId, ConnectionsDialog::OnOptions)
  EVT_LISTBOX(ConnectionsDialog::kNameListId, ConnectionsDialog::OnSelect)
  EVT_TEXT(ConnectionsDialog::kSessionId, ConnectionsDialog::OnEdit)
  EVT_TEXT(ConnectionsDialog::kHostId, ConnectionsDialog::OnEdit)
  EVT_TEXT(ConnectionsDialog::kPortId, ConnectionsDialog::OnEdit)
  EVT_TEXT(ConnectionsDialog::kUsernameId, ConnectionsDialog::OnEdit)
  EVT_TEXT(ConnectionsDialog::kPasswordId, ConnectionsDialog::OnEdit)
  EVT_CHOICE(ConnectionsDialog::kTypeId, ConnectionsDialog::OnEdit)
  EVT_CHECKBOX(ConnectionsDialog::kGlobalId, ConnectionsDialog::OnEdit)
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
  wxArrayString types;
  for (const auto& entry : kTypes)
    types.Add(wxString(CConnectionMetadataList::typeToString(entry.type)) + " - " + entry.meaning);
  // A choice, not a read-only combo box: only it shows no type at all for
  // a type text that is none of the six.
  mTypeList = new wxChoice(this, kTypeId, wxDefaultPosition, wxDefaultSize, types);
  mHostField = new wxTextCtrl(this, kHostId, "");
  mPortField = new wxTextCtrl(this, kPortId, "");
  mUsernameField = new wxTextCtrl(this, kUsernameId, "");
  mPasswordField = new wxTextCtrl(this, kPasswordId, "", wxDefaultPosition, wxDefaultSize, wxTE_PASSWORD);
  mOptionsButton = new wxButton(this, kOptionsId, "&Options...");
  mOptionsSummary = new wxStaticText(this, wxID_ANY, "");
  mSessionField->SetHint("connection name");
  mHostField->SetHint("host name");
  mUsernameField->SetHint("user name");
  mMessage = new wxStaticText(this, wxID_ANY, "");
  mNewButton = new wxButton(this, kNewId, "&New");
  mDuplicateButton = new wxButton(this, kDuplicateId, "&Duplicate");
  mDeleteButton = new wxButton(this, kDeleteId, "D&elete");
  mSaveButton = new wxButton(this, wxID_OK, "&Save");
  mCancelButton = new wxButton(this, wxID_CANCEL, "&Cancel");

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
  auto* buttons = new wxGridSizer(1, 5, 0, 6);
  for (wxButton* button : {mNewButton, mDuplicateButton, mDeleteButton, mSaveButton, mCancelButton})
    buttons->Add(button, 0, wxALIGN_CENTER);

  auto* form = new wxBoxSizer(wxVERTICAL);
  form->Add(sessionRow, 1, wxEXPAND);
  form->Add(labelled(mTypeLabel, mTypeList), 1, wxEXPAND);
  form->Add(labelled(mHostLabel, mHostField), 1, wxEXPAND);
  form->Add(labelled(mPortLabel, mPortField), 1, wxEXPAND);
  form->Add(labelled(mUsernameLabel, mUsernameField), 1, wxEXPAND);
  form->Add(labelled(mPasswordLabel, mPasswordField), 1, wxEXPAND);
  auto* optionsRow = new wxBoxSizer(wxHORIZONTAL);
  optionsRow->Add(mOptionsButton, 0, wxALIGN_CENTER_VERTICAL);
  optionsRow->Add(10, 20);
  optionsRow->Add(mOptionsSummary, 1, wxALIGN_CENTER_VERTICAL);
  form->Add(optionsRow, 1, wxEXPAND);
  form->Add(mMessage, 1, wxEXPAND);
  form->Add(buttons, 1, wxEXPAND);

  auto* top = new wxBoxSizer(wxHORIZONTAL);
  top->Add(mNameList, 10, wxEXPAND);
  top->Add(20, 20);
  top->Add(form, 20, wxEXPAND);
  top->Add(20, 20);
  SetSizer(top);
  SetAutoLayout(true);

  SetTitle("Connections");
  SetSize(ConvertDialogToPixels(wxSize(400, 220)));
  centreOnScreen(*this);
  Layout();
  SetEscapeId(wxID_CANCEL);
  enableForm();
  getLog().debug("ConnectionsDialog::ConnectionsDialog() done");
}

ConnectionsDialog::~ConnectionsDialog() = default;

void ConnectionsDialog::setConnections(CConnectionMetadataList& connections) {
  mConnections = &connections;
  listConnections();
}

void ConnectionsDialog::selectConnection(const std::string& name) {
  for (size_t row = 0; row < mRows.size(); ++row)
    if (mRows[row]->getSession() == name) return showRow(static_cast<int>(row));
}

void ConnectionsDialog::setXMLFilenameGlobal(const std::string& path) {
  mXMLFilenameGlobal = path;
  getLog() << "ConnectionsDialog::setXMLFilenameGlobal() mXMLFilenameGlobal: " << path << endDebug;
  // A reason set earlier is kept. The text set here turns the Global box off, yet global records
  // stay editable, because isReadOnly() also asks for a global path.
  if (path.empty() && mGlobalReadOnly.empty()) mGlobalReadOnly = "there is no global connections file";
  enableForm();
}

void ConnectionsDialog::setXMLFilenameUser(const std::string& path) {
  mXMLFilenameUser = path;
  getLog() << "ConnectionsDialog::setXMLFilenameUser() mXMLFilenameUser: " << path << endDebug;
}

wxString ConnectionsDialog::rowLabel(const CConnectionMetadata& record) const {
  // A record without a name still needs a row the user can see and click.
  return record.getSession().empty() ? wxString("(new connection)") : toWx(record.getSession());
}

void ConnectionsDialog::listConnections() {
  mNameList->Clear();
  mRows.clear();
  // Deletes an unfinished draft. mRows has just been emptied and showRow() sets mCurrent anew, so
  // neither is used while it could point at the deleted record.
  mDraft.reset();
  if (!mConnections) return showRow(wxNOT_FOUND);
  for (CConnectionMetadata* record : mConnections->getConnections()) {
    getLog().debug("ConnectionsDialog::listConnections() " + record->toString());
    mRows.push_back(record);
    mNameList->Append(rowLabel(*record));
  }
  showRow(mRows.empty() ? wxNOT_FOUND : 0);
}

void ConnectionsDialog::showRow(int row) {
  mFilling = true;
  mCurrent = row >= 0 && row < static_cast<int>(mRows.size()) ? mRows[static_cast<size_t>(row)] : nullptr;
  if (mCurrent) {
    mNameList->SetSelection(row);
    connection_form::Values values = connection_form::valuesOf(*mCurrent);
    getLog().debug("ConnectionsDialog::displayConnections() session: '" + values.session + "'");
    mSessionField->ChangeValue(toWx(values.session));
    mTypeList->SetSelection(values.type ? typeRow(*values.type) : wxNOT_FOUND);
    mHostField->ChangeValue(toWx(values.host));
    mPortField->ChangeValue(toWx(values.port));
    mUsernameField->ChangeValue(toWx(values.username));
    mPasswordField->ChangeValue(toWx(values.password));
    mGlobalBox->SetValue(values.global);
    mOptionsSummary->SetLabel(toWx(connection_options_form::summary(*mCurrent)));
  } else {
    mOptionsSummary->SetLabel("");
    mNameList->SetSelection(wxNOT_FOUND);
    for (wxTextCtrl* field : {mSessionField, mHostField, mPortField, mUsernameField, mPasswordField})
      field->ChangeValue("");
    mTypeList->SetSelection(wxNOT_FOUND);
    mGlobalBox->SetValue(false);
  }
  mFilling = false;
  enableForm();
  showMessage(mCurrent ? connection_form::check(readForm(), mRows, mCurrent) : connection_form::Problem{});
}

connection_form::Values ConnectionsDialog::readForm() const {
  // The values the form was filled from; textOf() compares each field with them to see whether it
  // was changed.
  connection_form::Values shown = mCurrent ? connection_form::valuesOf(*mCurrent) : connection_form::Values{};
  connection_form::Values values;
  values.session = textOf(mSessionField, shown.session);
  values.host = textOf(mHostField, shown.host);
  values.port = textOf(mPortField, shown.port);
  values.username = textOf(mUsernameField, shown.username);
  values.password = textOf(mPasswordField, shown.password);
  const int type = mTypeList->GetSelection();
  // No selection is a negative index and leaves the type empty, for check() to judge.
  if (type >= 0 && type < kTypeCount) values.type = kTypes[type].type;
  values.global = mGlobalBox->GetValue();
  return values;
}

// Takes four things together: the record is global, there is a global path, there is a reason
// against writing, and the record is not a draft.
bool ConnectionsDialog::isReadOnly(const CConnectionMetadata& record) const {
  // Without a global file a global record lives in the user's file, which
  // the user may change.
  return record.isGlobal() && !mXMLFilenameGlobal.empty() && !mGlobalReadOnly.empty() && !isDraft(&record);
}

void ConnectionsDialog::enableForm() {
  const bool editable = mCurrent && !isReadOnly(*mCurrent);
  for (wxWindow* control : std::initializer_list<wxWindow*>{mSessionField, mTypeList, mHostField, mPortField,
                                                            mUsernameField, mPasswordField})
    control->Enable(editable);
  mGlobalBox->Enable(editable && mGlobalReadOnly.empty());
  // A read-only record's options can still be looked at.
  mOptionsButton->Enable(mCurrent != nullptr);
  mDeleteButton->Enable(editable);
  mDuplicateButton->Enable(mCurrent && !isDraft(mCurrent));
}

void ConnectionsDialog::showMessage(const connection_form::Problem& problem) {
  wxString text;
  // A problem takes the place of all notes. Without one, the read-only reason, the password note
  // and mNotes follow each other in that order.
  if (problem) {
    text = toWx(problem.text);
    // Quotes the type text the record came with, so the user sees what has to be replaced.
    if (problem.field == connection_form::Field::kType && mCurrent && !mCurrent->getUnknownTypeText().empty())
      text = "Type: \"" + toWx(mCurrent->getUnknownTypeText()) + "\" is not a known type; choose one of the types";
    mMessage->SetForegroundColour(*wxRED);
  } else {
    std::string note;
    if (mCurrent && isReadOnly(*mCurrent)) note = "Read-only: " + mGlobalReadOnly + ". ";
    if (mGlobalBox->GetValue() && !mPasswordField->GetValue().empty()) note += kGlobalPasswordNote + std::string(" ");
    note += mNotes;
    text = toWx(note);
    mMessage->SetForegroundColour(GetForegroundColour());
  }
  mMessage->SetLabel(text);
  mMessage->SetToolTip(text);
  // Wraps to the width the label has now. While it has none, -1 turns wrapping off.
  mMessage->Wrap(mMessage->GetSize().GetWidth() > 0 ? mMessage->GetSize().GetWidth() : -1);
}

// Takes ownership of `draft`. Callers first make sure that there is no other draft, since reset()
// would delete that one while mRows still pointed at it.
void ConnectionsDialog::addDraft(CConnectionMetadata* draft) {
  mDraft.reset(draft);
  mRows.push_back(draft);
  mNameList->Append(rowLabel(*draft));
  // The draft was appended last, which OnNew() counts on to find it again.
  showRow(static_cast<int>(mRows.size()) - 1);
  mSessionField->SetFocus();
  // A copy with a free name is valid at once and joins the list.
  wxCommandEvent none;
  // Called by hand, because filling the form stores nothing. A draft with a problem stays a draft,
  // and this only shows the problem.
  OnEdit(none);
}

void ConnectionsDialog::OnNew(wxCommandEvent&) {
  if (!mConnections) return;
  getLog().debug("ConnectionsDialog::OnNew called");
  if (mDraft) return showRow(static_cast<int>(mRows.size()) - 1);  // one draft at a time
  auto* draft = new CConnectionMetadata();
  // Starting values the user can change: port 21 and the type at the top of the type list.
  draft->setPort(21);
  draft->setType(AUTH_TLS_SECURE);
  addDraft(draft);
  getLog().debug("ConnectionsDialog::OnNew done");
}

void ConnectionsDialog::OnDuplicate(wxCommandEvent&) {
  // The button is disabled only while the draft itself is shown; a draft waiting in another row is
  // caught here by mDraft.
  if (!mConnections || !mCurrent || isDraft(mCurrent) || mDraft) return;
  getLog().debug("ConnectionsDialog::OnDuplicate called");
  auto* copy = new CConnectionMetadata(*mCurrent);
  copy->setSession(connection_form::freeName(mCurrent->getSession(), mRows));
  // While there is a reason against writing global records, the copy becomes the user's own. That
  // makes Duplicate the way to an editable version of a read-only record.
  if (!mGlobalReadOnly.empty()) copy->setGlobal(false);
  addDraft(copy);
  getLog().debug("ConnectionsDialog::OnDuplicate done");
}

void ConnectionsDialog::OnDelete(wxCommandEvent&) {
  const int row = mNameList->GetSelection();
  if (!mConnections || !mCurrent || row == wxNOT_FOUND || isReadOnly(*mCurrent)) return;
  wxMessageDialog confirm(this, "Delete the connection \"" + rowLabel(*mCurrent) + "\"?", "Delete connection",
                          wxYES_NO | wxYES_DEFAULT | wxICON_QUESTION);
  confirm.SetYesNoLabels("&Delete", "&Keep");
  if (confirm.ShowModal() != wxID_YES) return;

  // A draft was never in the connection list, so deleting it is enough. mCurrent must not be used
  // from here until showRow() has set it again.
  if (isDraft(mCurrent)) {
    mDraft.reset();
  } else {
    CConnectionMetadataList::Records records = mConnections->getConnections();
    // Works on a copy of the records, which is then handed back to the list without this one.
    records.erase(std::remove(records.begin(), records.end(), mCurrent), records.end());
    mConnections->setConnections(records);  // unlinked only: the list keeps the record alive
  }
  // Both must lose the same row, or later rows would show the wrong record.
  mRows.erase(mRows.begin() + row);
  mNameList->Delete(static_cast<unsigned>(row));
  // The next record moves up into the gap. With three rows, deleting row 0 shows the new row 0,
  // and deleting row 2 shows min(2, 1) = 1.
  showRow(mRows.empty() ? wxNOT_FOUND : std::min(row, static_cast<int>(mRows.size()) - 1));
}

void ConnectionsDialog::OnSave(wxCommandEvent&) {
  // Typed values that could not be stored would be lost without a word.
  if (mCurrent && !isReadOnly(*mCurrent)) {
    connection_form::Values values = readForm();
    connection_form::Problem problem = connection_form::check(values, mRows, mCurrent);
    // OnEdit() stores valid edits at once, so values that still differ from the record have failed
    // the check. A record that was invalid from the start and left alone does not block saving; a
    // shown draft with a problem does.
    const bool typed = isDraft(mCurrent) || !sameValues(values, connection_form::valuesOf(*mCurrent));
    if (problem && typed) {
      problem.text = "Not saved: " + problem.text + " (or delete the connection)";
      return showMessage(problem);
    }
  }
  if (mCloseAction && mConnections) mCloseAction(mConnections->getConnections(), mXMLFilenameGlobal, mXMLFilenameUser);
  EndModal(wxID_OK);
}

// Undoes nothing: valid edits are already in the records, so it is for the caller to discard them.
void ConnectionsDialog::OnCancel(wxCommandEvent&) { EndModal(wxID_CANCEL); }

void ConnectionsDialog::OnCloseBox(wxCloseEvent&) { EndModal(wxID_CANCEL); }

// Sees a key before the focused control does. Escape stops here; Skip() passes other keys on,
// without which typing in the fields would not work.
void ConnectionsDialog::OnCharHook(wxKeyEvent& event) {
  if (event.GetKeyCode() == WXK_ESCAPE) {
    EndModal(wxID_CANCEL);
    return;
  }
  event.Skip();
}

void ConnectionsDialog::OnOptions(wxCommandEvent&) {
  if (!mCurrent) return;
  ConnectionOptionsDialog page(this, *mCurrent, isReadOnly(*mCurrent));
  page.ShowModal();
  if (page.changed()) mOptionsSummary->SetLabel(toWx(connection_options_form::summary(*mCurrent)));
}

// An event without a selection carries a negative row, which showRow() turns into an empty form.
void ConnectionsDialog::OnSelect(wxCommandEvent& event) { showRow(event.GetSelection()); }

void ConnectionsDialog::OnEdit(wxCommandEvent&) {
  if (mFilling || !mCurrent || isReadOnly(*mCurrent)) return;
  const connection_form::Values values = readForm();
  const connection_form::Problem problem = connection_form::check(values, mRows, mCurrent);
  showMessage(problem);
  if (problem) return;  // nothing is stored until the values are valid
  // Stored before a draft joins the list, so the list receives a record that already has its valid
  // values.
  connection_form::store(values, *mCurrent);
  // release() gives up the pointer without deleting the record, so mRows and mCurrent stay valid.
  // From here on isDraft() is false for it.
  if (isDraft(mCurrent)) mConnections->addConnection(mDraft.release());
  const int row = mNameList->GetSelection();
  // The label depends on the session name alone, so edits to other fields leave the row untouched.
  if (row != wxNOT_FOUND && mNameList->GetString(static_cast<unsigned>(row)) != rowLabel(*mCurrent))
    mNameList->SetString(static_cast<unsigned>(row), rowLabel(*mCurrent));
  // A draft may just have become a listed record, which turns the Duplicate button on.
  enableForm();
}
