// The modal connections editor. It works directly on the records of the
// list it is given: every edit changes a record at once. The Close button
// runs the close action (which writes the files) and ends the dialog with
// wxID_OK; the close box and Escape end it with wxID_CANCEL and write
// nothing.
#pragma once

#include <wx/dialog.h>

#include <functional>
#include <string>

#include "connections/CConnectionMetadataList.h"

class wxButton;
class wxCheckBox;
class wxComboBox;
class wxListBox;
class wxStaticText;
class wxTextCtrl;

class ConnectionsDialog : public wxDialog {
 public:
  // Control identifiers; the tab order is the order of creation.
  enum {
    kDeleteId = 0,
    kDuplicateId = 1,
    kNameListId = 3,
    kSessionId = 4,
    kTypeId = 5,
    kHostId = 6,
    kPortId = 7,
    kUsernameId = 8,
    kPasswordId = 9,
    kNewId = 10,
    kGlobalId = 11,
  };
  // Runs when the user presses Close, before the dialog ends.
  using CloseAction = std::function<void(const CConnectionMetadataList::Records& records,
                                         const std::string& globalPath, const std::string& userPath)>;

  ConnectionsDialog(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos = wxDefaultPosition,
                    const wxSize& size = wxDefaultSize);
  ~ConnectionsDialog() override;

  // The list to edit; not owned, must outlive the dialog. Lists it at once.
  void setConnections(CConnectionMetadataList& connections);
  // Enables the Global box exactly when the path is not empty.
  void setXMLFilenameGlobal(const std::string& path);
  void setXMLFilenameUser(const std::string& path);
  // What Close does before the dialog ends: saveConnections in-process; the
  // helper hands the list back to the plugin instead. None by default.
  void setCloseAction(CloseAction action) { mCloseAction = std::move(action); }

  void listConnections();
  // Shows the record of that name (the last of several with the same name).
  void displayConnections(const std::string& name);

 private:
  void OnNew(wxCommandEvent& event);
  void OnDuplicate(wxCommandEvent& event);
  void OnDelete(wxCommandEvent& event);
  void OnClose(wxCommandEvent& event);
  void OnSelect(wxCommandEvent& event);
  void OnSessionText(wxCommandEvent& event);
  void OnHostText(wxCommandEvent& event);
  void OnPortText(wxCommandEvent& event);
  void OnUsernameText(wxCommandEvent& event);
  void OnPasswordText(wxCommandEvent& event);
  void OnType(wxCommandEvent& event);
  void OnGlobal(wxCommandEvent& event);
  // The close box and Escape: leave without writing.
  void OnCloseBox(wxCloseEvent& event);
  void OnCharHook(wxKeyEvent& event);

  // Appends a record and makes it the shown, first entry (New, Duplicate).
  void insertAndShow(CConnectionMetadata* record);
  void fillForm(CConnectionMetadata& record);
  void clearForm();

  std::string mXMLFilenameGlobal;
  std::string mXMLFilenameUser;
  CConnectionMetadataList* mConnections = nullptr;  // not owned
  CConnectionMetadata* mCurrent = nullptr;          // the record the form writes to; owned by the list
  CloseAction mCloseAction;

  wxListBox* mNameList;
  wxStaticText* mSessionLabel;
  wxTextCtrl* mSessionField;
  wxCheckBox* mGlobalBox;
  wxStaticText* mTypeLabel;
  wxComboBox* mTypeList;
  wxStaticText* mHostLabel;
  wxTextCtrl* mHostField;
  wxStaticText* mPortLabel;
  wxTextCtrl* mPortField;
  wxStaticText* mUsernameLabel;
  wxTextCtrl* mUsernameField;
  wxStaticText* mPasswordLabel;
  wxTextCtrl* mPasswordField;
  wxButton* mNewButton;
  wxButton* mDeleteButton;
  wxButton* mDuplicateButton;
  wxButton* mCloseButton;

  wxDECLARE_EVENT_TABLE();
};
