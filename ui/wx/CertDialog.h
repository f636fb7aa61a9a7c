// The modal dialog that shows a server certificate's report and asks whether
// to trust it. Accept ends it with wxID_OK, "Always trust this certificate"
// with kAlwaysTrustId; Disconnect, the close box, Escape and Enter (the
// default button is Disconnect: a hasty key press must not let a stranger
// in) with wxID_CANCEL.
#pragma once

#include <wx/dialog.h>

#include <string>

class wxButton;
class wxListBox;
class wxStaticText;

class CertDialog : public wxDialog {
 public:
  static constexpr int kAlwaysTrustId = wxID_HIGHEST + 1;

  CertDialog(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos = wxDefaultPosition,
             const wxSize& size = wxDefaultSize);

  void clearReport();
  // Appends a new line.
  void addLine(const std::string& text);
  // Appends text to the last line (a new line when there is none).
  void appendToLine(const std::string& text);
  // Shows `text` in bold above the report; "" hides it.
  void setWarning(const std::string& text);

 private:
  wxStaticText* mWarning;  // hidden unless there is something to warn about
  wxListBox* mReportList;  // one report line per item; owned by the dialog
  wxButton* mAcceptButton;
  wxButton* mAlwaysTrustButton;
  wxButton* mDisconnectButton;
};
