#include "ui/wx/ConnectionOptionsDialog.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <initializer_list>

#include "ui/wx/dialog_style.h"
#include "ui/wx/wx_text.h"

namespace {

// The choices in the order shown, each in plain words.
const struct {
  DataConnection value;
  const char* text;
} kDataConnections[] = {{DataConnection::kPassive, "Passive"},
                        {DataConnection::kActive, "Active"},
                        {DataConnection::kAuto, "Try passive, then active"}};
const struct {
  ProxyType value;
  const char* text;
} kProxyTypes[] = {{ProxyType::kNone, "None"},
                   {ProxyType::kSocks5, "SOCKS5"},
                   {ProxyType::kSocks4a, "SOCKS4A"},
                   {ProxyType::kHttp, "HTTP"},
                   {ProxyType::kUserAtHost, "USER@HOST FTP proxy"}};
const struct {
  ListingMethod value;
  const char* text;
} kListings[] = {{ListingMethod::kAuto, "MLSD where the server offers it, else LIST"},
                 {ListingMethod::kMlsd, "MLSD"},
                 {ListingMethod::kList, "LIST"}};

template <class Table>
wxChoice* newChoice(wxWindow* parent, int id, const Table& table) {
  wxArrayString texts;
  for (const auto& entry : table) texts.Add(entry.text);
  return new wxChoice(parent, id, wxDefaultPosition, wxDefaultSize, texts);
}

// The row of a value; none for a value the choice cannot show.
template <class Table, class Value>
int rowOf(const Table& table, const std::optional<Value>& value) {
  if (!value) return wxNOT_FOUND;
  int row = 0;
  for (const auto& entry : table) {
    if (entry.value == *value) return row;
    ++row;
  }
  return wxNOT_FOUND;
}

template <class Table, class Value>
void readChoice(const Table& table, const wxChoice* choice, std::optional<Value>& value) {
  const int row = choice->GetSelection();
  int i = 0;
  for (const auto& entry : table)
    if (i++ == row) value = entry.value;
}

}  // namespace

// clang-format off
wxBEGIN_EVENT_TABLE(ConnectionOptionsDialog, wxDialog)
  EVT_BUTTON(wxID_OK, ConnectionOptionsDialog::OnOk)
  EVT_CHOICE(wxID_ANY, ConnectionOptionsDialog::OnEdit)
  EVT_TEXT(wxID_ANY, ConnectionOptionsDialog::OnEdit)
  EVT_CHECKBOX(wxID_ANY, ConnectionOptionsDialog::OnEdit)
wxEND_EVENT_TABLE()
// clang-format on

ConnectionOptionsDialog::ConnectionOptionsDialog(wxWindow* parent, CConnectionMetadata& record, bool readOnly)
    : wxDialog(parent, wxID_ANY, "Options of " + toWx(record.getSession()), wxDefaultPosition, wxDefaultSize,
               kDialogStyle),
      mRecord(record),
      mReadOnly(readOnly) {
  mDataConnection = newChoice(this, kDataConnectionId, kDataConnections);
  mActivePorts = new wxTextCtrl(this, kActivePortsId, "");
  mActivePorts->SetHint("any, or first-last such as 50000-50100");
  mActiveAddress = new wxTextCtrl(this, kActiveAddressId, "");
  mActiveAddress->SetHint("the address of the connection to the server");
  mProxyType = newChoice(this, kProxyTypeId, kProxyTypes);
  mProxyHost = new wxTextCtrl(this, kProxyHostId, "");
  mProxyHost->SetHint("proxy name or address");
  mProxyPort = new wxTextCtrl(this, kProxyPortId, "");
  mProxyPort->SetHint("1080 for SOCKS, 8080 for HTTP, 21 for FTP");
  mProxyUsername = new wxTextCtrl(this, kProxyUsernameId, "");
  mProxyPassword = new wxTextCtrl(this, kProxyPasswordId, "", wxDefaultPosition, wxDefaultSize, wxTE_PASSWORD);
  mListing = newChoice(this, kListingId, kListings);
  mListHidden = new wxCheckBox(this, kListHiddenId, "List hidden files (LIST -a)");
  mPostLogin = new wxTextCtrl(this, kPostLoginId, "", wxDefaultPosition, wxDefaultSize, wxTE_MULTILINE);
  mPostLogin->SetToolTip("Commands sent after each login, one a line");
  mStartFolder = new wxTextCtrl(this, kStartFolderId, "");
  mStartFolder->SetHint("the folder the server gives at login");
  wxArrayString encodings;
  for (const auto& encoding : connection_options_form::commonEncodings()) encodings.Add(encoding.words);
  encodings.Add("Another code page");
  mEncoding = new wxChoice(this, kEncodingId, wxDefaultPosition, wxDefaultSize, encodings);
  mOtherEncoding = new wxTextCtrl(this, kOtherEncodingId, "");
  mOtherEncoding->SetHint("a code page's name, such as CP1250 or KOI8-R");
  mKeepAlive = new wxCheckBox(this, kKeepAliveId, "Keep the connection alive while idle");
  mHostPasswordStore = new wxCheckBox(this, kHostPasswordStoreId, "Keep the passwords in the host's password store");
  mHostPasswordStore->SetToolTip("The login and proxy passwords, protected by the host's master password");
  mMessage = new wxStaticText(this, wxID_ANY, "");

  auto* grid = new wxFlexGridSizer(2, 4, 8);
  grid->AddGrowableCol(1, 1);
  auto row = [&](const char* label, wxWindow* control) {
    grid->Add(new wxStaticText(this, wxID_ANY, label), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(control, 1, wxEXPAND);
  };
  row("Data connection:", mDataConnection);
  row("Active ports:", mActivePorts);
  row("Active address:", mActiveAddress);
  row("Proxy:", mProxyType);
  row("Proxy host:", mProxyHost);
  row("Proxy port:", mProxyPort);
  row("Proxy user:", mProxyUsername);
  row("Proxy password:", mProxyPassword);
  row("Listing command:", mListing);
  grid->Add(0, 0);
  grid->Add(mListHidden);
  row("Commands after login:", mPostLogin);
  row("Start folder:", mStartFolder);
  row("Names on the server:", mEncoding);
  row("Other code page:", mOtherEncoding);
  grid->Add(0, 0);
  grid->Add(mKeepAlive);
  grid->Add(0, 0);
  grid->Add(mHostPasswordStore);

  auto* buttons = new wxStdDialogButtonSizer();
  buttons->AddButton(new wxButton(this, wxID_OK, "&OK"));
  buttons->AddButton(new wxButton(this, wxID_CANCEL, "&Cancel"));
  buttons->Realize();

  auto* page = new wxBoxSizer(wxVERTICAL);
  page->Add(grid, 0, wxEXPAND | wxALL, 12);
  page->Add(mMessage, 0, wxEXPAND | wxLEFT | wxRIGHT, 12);
  page->Add(buttons, 0, wxEXPAND | wxALL, 12);
  SetSizer(page);
  mPostLogin->SetMinSize(wxSize(-1, mPostLogin->GetCharHeight() * 4));
  SetMinSize(ConvertDialogToPixels(wxSize(300, 0)));
  Fit();
  CentreOnParent();
  SetEscapeId(wxID_CANCEL);

  fill(connection_options_form::valuesOf(record));
  for (wxWindow* control : std::initializer_list<wxWindow*>{
           mDataConnection, mActivePorts, mActiveAddress, mProxyType, mProxyHost, mProxyPort, mProxyUsername,
           mProxyPassword, mListHidden, mListing, mPostLogin, mStartFolder, mEncoding, mKeepAlive, mHostPasswordStore})
    control->Enable(!readOnly);
  mOtherEncoding->Enable(!readOnly && otherEncodingChosen());
  FindWindow(wxID_OK)->Enable(!readOnly);
  showMessage(connection_options_form::check(readPage()));
}

void ConnectionOptionsDialog::fill(const connection_options_form::Values& v) {
  mDataConnection->SetSelection(rowOf(kDataConnections, v.dataConnection));
  mActivePorts->ChangeValue(toWx(v.activePorts));
  mActiveAddress->ChangeValue(toWx(v.activeAddress));
  mProxyType->SetSelection(rowOf(kProxyTypes, v.proxyType));
  mProxyHost->ChangeValue(toWx(v.proxyHost));
  mProxyPort->ChangeValue(toWx(v.proxyPort));
  mProxyUsername->ChangeValue(toWx(v.proxyUsername));
  mProxyPassword->ChangeValue(toWx(v.proxyPassword));
  mListHidden->SetValue(v.listHidden);
  mListing->SetSelection(rowOf(kListings, v.listing));
  mPostLogin->ChangeValue(toWx(v.postLogin));
  mStartFolder->ChangeValue(toWx(v.startFolder));
  mKeepAlive->SetValue(v.keepAlive);
  const auto& common = connection_options_form::commonEncodings();
  int row = 0;
  while (row < static_cast<int>(common.size()) && v.encoding != common[static_cast<size_t>(row)].name) ++row;
  mEncoding->SetSelection(row);
  mOtherEncoding->ChangeValue(row == static_cast<int>(common.size()) ? toWx(v.encoding) : wxString());
  mHostPasswordStore->SetValue(v.passwordsInHostStore);
}

bool ConnectionOptionsDialog::otherEncodingChosen() const {
  return mEncoding->GetSelection() == static_cast<int>(connection_options_form::commonEncodings().size());
}

connection_options_form::Values ConnectionOptionsDialog::readPage() const {
  // A text the user did not touch keeps the record's own bytes.
  const connection_options_form::Values shown = connection_options_form::valuesOf(mRecord);
  auto textOf = [](const wxTextCtrl* field, const std::string& old) {
    const wxString value = field->GetValue();
    return value == toWx(old) ? old : fromWx(value);
  };
  connection_options_form::Values v;
  readChoice(kDataConnections, mDataConnection, v.dataConnection);
  v.activePorts = textOf(mActivePorts, shown.activePorts);
  v.activeAddress = textOf(mActiveAddress, shown.activeAddress);
  readChoice(kProxyTypes, mProxyType, v.proxyType);
  v.proxyHost = textOf(mProxyHost, shown.proxyHost);
  v.proxyPort = textOf(mProxyPort, shown.proxyPort);
  v.proxyUsername = textOf(mProxyUsername, shown.proxyUsername);
  v.proxyPassword = textOf(mProxyPassword, shown.proxyPassword);
  v.listHidden = mListHidden->GetValue();
  readChoice(kListings, mListing, v.listing);
  v.postLogin = textOf(mPostLogin, shown.postLogin);
  v.startFolder = textOf(mStartFolder, shown.startFolder);
  v.keepAlive = mKeepAlive->GetValue();
  const auto& common = connection_options_form::commonEncodings();
  const int row = mEncoding->GetSelection();
  if (row >= 0 && row < static_cast<int>(common.size()))
    v.encoding = common[static_cast<size_t>(row)].name;
  else
    v.encoding = textOf(mOtherEncoding, shown.encoding);
  v.passwordsInHostStore = mHostPasswordStore->GetValue();
  return v;
}

void ConnectionOptionsDialog::showMessage(const connection_options_form::Problem& problem) {
  mMessage->SetForegroundColour(problem ? *wxRED : GetForegroundColour());
  mMessage->SetLabel(toWx(problem.text));
  mMessage->Wrap(mMessage->GetSize().GetWidth() > 0 ? mMessage->GetSize().GetWidth() : -1);
  Layout();
}

void ConnectionOptionsDialog::OnEdit(wxCommandEvent&) {
  mOtherEncoding->Enable(!mReadOnly && otherEncodingChosen());
  showMessage(connection_options_form::check(readPage()));
}

void ConnectionOptionsDialog::OnOk(wxCommandEvent&) {
  const connection_options_form::Values values = readPage();
  const connection_options_form::Problem problem = connection_options_form::check(values);
  if (problem) return showMessage(problem);  // nothing is stored until every field is valid
  if (!(values == connection_options_form::valuesOf(mRecord)) || !mRecord.getUnusableOptionTexts().empty()) {
    connection_options_form::store(values, mRecord);
    mChanged = true;
  }
  EndModal(wxID_OK);
}
