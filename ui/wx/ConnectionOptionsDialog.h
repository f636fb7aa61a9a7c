// The connections editor's second page: one record's options (data
// connections, proxy, listing, what follows the login), opened from the
// form's Options button. OK stores the values into the record only when
// every field is valid; Cancel, the close box and Escape change nothing.
#pragma once

#include <wx/dialog.h>

#include "connections/CConnectionMetadata.h"
#include "ui/connection_options_form.h"

class wxCheckBox;
class wxChoice;
class wxStaticText;
class wxTextCtrl;

class ConnectionOptionsDialog : public wxDialog {
 public:
  // Control identifiers; the tab order is the order of creation.
  enum {
    kDataConnectionId = 20,
    kActivePortsId,
    kActiveAddressId,
    kProxyTypeId,
    kProxyHostId,
    kProxyPortId,
    kProxyUsernameId,
    kProxyPasswordId,
    kListingId,
    kListHiddenId,
    kPostLoginId,
    kStartFolderId,
    kEncodingId,
    kOtherEncodingId,
    kKeepAliveId,
    kHostPasswordStoreId,
  };

  // `record` is not owned and must outlive the dialog; with `readOnly` the
  // page only shows it.
  ConnectionOptionsDialog(wxWindow* parent, CConnectionMetadata& record, bool readOnly);

  // True once OK stored values that differ from the record's.
  bool changed() const { return mChanged; }

 private:
  void OnOk(wxCommandEvent& event);
  void OnEdit(wxCommandEvent& event);
  connection_options_form::Values readPage() const;
  void fill(const connection_options_form::Values& values);
  void showMessage(const connection_options_form::Problem& problem);
  bool otherEncodingChosen() const;

  CConnectionMetadata& mRecord;
  bool mReadOnly;
  bool mChanged = false;

  wxChoice* mDataConnection;
  wxTextCtrl* mActivePorts;
  wxTextCtrl* mActiveAddress;
  wxChoice* mProxyType;
  wxTextCtrl* mProxyHost;
  wxTextCtrl* mProxyPort;
  wxTextCtrl* mProxyUsername;
  wxTextCtrl* mProxyPassword;
  wxChoice* mListing;
  wxCheckBox* mListHidden;
  wxTextCtrl* mPostLogin;
  wxTextCtrl* mStartFolder;
  wxChoice* mEncoding;  // the common code pages, then "another"
  wxTextCtrl* mOtherEncoding;
  wxCheckBox* mKeepAlive;
  wxCheckBox* mHostPasswordStore;
  wxStaticText* mMessage;

  wxDECLARE_EVENT_TABLE();
};
