// The modal dialog that shows a server certificate's report and asks to
// accept it. The buttons carry the standard identifiers, so the toolkit's
// dialog handling closes it: Accept ends it with wxID_OK; Disconnect, the
// close box and Escape with wxID_CANCEL.
#pragma once

#include <wx/dialog.h>

#include <string>

class wxButton;
class wxListBox;

class CertDialog : public wxDialog {
 public:
  CertDialog(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos = wxDefaultPosition,
             const wxSize& size = wxDefaultSize);

  void clearReport();
  // Appends a new line.
  void addLine(const std::string& text);
  // Appends text to the last line (a new line when there is none).
  void appendToLine(const std::string& text);

 private:
  wxListBox* mReportList;  // one report line per item; owned by the dialog
  wxButton* mAcceptButton;
  wxButton* mDisconnectButton;
};
