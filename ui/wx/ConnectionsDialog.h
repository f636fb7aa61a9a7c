// The modal connections editor. Every row of its list stands for one record;
// the form shows that record and stores into it only values that are valid.
// A new record (New, Duplicate) is a draft outside the list until its values
// are valid. Save runs the close action (which writes the files) and ends
// the dialog with wxID_OK; Cancel, the close box and Escape end it with
// wxID_CANCEL, and the caller drops the edits.
#pragma once

#include <wx/dialog.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "connections/CConnectionMetadataList.h"
#include "ui/connection_form.h"

class wxButton;
class wxCheckBox;
class wxChoice;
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
    kOptionsId = 12,
  };
  // Runs when the user presses Save, before the dialog ends.
  using CloseAction = std::function<void(const CConnectionMetadataList::Records& records,
                                         const std::string& globalPath, const std::string& userPath)>;

  ConnectionsDialog(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos = wxDefaultPosition,
                    const wxSize& size = wxDefaultSize);
  ~ConnectionsDialog() override;

  // Why the global file cannot be written ("" when it can): global records
  // are then read-only and nothing can be made global. Set before the list.
  void setGlobalReadOnly(const std::string& reason) { mGlobalReadOnly = reason; }
  // Shown under the form while no field has a message (files that did not read).
  void setNotes(const std::string& notes) { mNotes = notes; }
  // The list to edit; not owned, must outlive the dialog. Lists it at once.
  void setConnections(CConnectionMetadataList& connections);
  // Shows the connection of that name (after setConnections); the first
  // row stays when there is none.
  void selectConnection(const std::string& name);
  // The Global box works only with a global path that may be written.
  void setXMLFilenameGlobal(const std::string& path);
  void setXMLFilenameUser(const std::string& path);
  // What Save does before the dialog ends: the helper hands the list back
  // to the plugin. None by default.
  void setCloseAction(CloseAction action) { mCloseAction = std::move(action); }

  // Refills the rows from the list, in its order, and shows the first.
  void listConnections();

 private:
  void OnNew(wxCommandEvent& event);
  void OnDuplicate(wxCommandEvent& event);
  void OnDelete(wxCommandEvent& event);
  void OnSave(wxCommandEvent& event);
  void OnCancel(wxCommandEvent& event);
  void OnSelect(wxCommandEvent& event);
  // Every field, the type list and the Global box.
  void OnEdit(wxCommandEvent& event);
  // The current record's options on a page of their own.
  void OnOptions(wxCommandEvent& event);
  void OnCloseBox(wxCloseEvent& event);
  void OnCharHook(wxKeyEvent& event);

  // Shows the record of that row (none: an empty, disabled form).
  void showRow(int row);
  void addDraft(CConnectionMetadata* draft);
  connection_form::Values readForm() const;
  bool isReadOnly(const CConnectionMetadata& record) const;
  bool isDraft(const CConnectionMetadata* record) const { return record && record == mDraft.get(); }
  void enableForm();
  // The field's problem in red, else the notes that apply to the record.
  void showMessage(const connection_form::Problem& problem);
  wxString rowLabel(const CConnectionMetadata& record) const;

  std::string mXMLFilenameGlobal;
  std::string mXMLFilenameUser;
  std::string mGlobalReadOnly;
  std::string mNotes;
  CConnectionMetadataList* mConnections = nullptr;  // not owned
  std::vector<CConnectionMetadata*> mRows;          // the record behind each row of the name list
  std::unique_ptr<CConnectionMetadata> mDraft;      // a new record not yet valid; its row is the last
  CConnectionMetadata* mCurrent = nullptr;          // the record shown in the form
  bool mFilling = false;                            // the form is being filled from a record
  CloseAction mCloseAction;

  wxListBox* mNameList;
  wxStaticText* mSessionLabel;
  wxTextCtrl* mSessionField;
  wxCheckBox* mGlobalBox;
  wxStaticText* mTypeLabel;
  wxChoice* mTypeList;
  wxStaticText* mHostLabel;
  wxTextCtrl* mHostField;
  wxStaticText* mPortLabel;
  wxTextCtrl* mPortField;
  wxStaticText* mUsernameLabel;
  wxTextCtrl* mUsernameField;
  wxStaticText* mPasswordLabel;
  wxTextCtrl* mPasswordField;
  wxButton* mOptionsButton;
  wxStaticText* mOptionsSummary;
  wxStaticText* mMessage;
  wxButton* mNewButton;
  wxButton* mDeleteButton;
  wxButton* mDuplicateButton;
  wxButton* mSaveButton;
  wxButton* mCancelButton;

  wxDECLARE_EVENT_TABLE();
};
