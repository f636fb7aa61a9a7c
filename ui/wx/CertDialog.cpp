#include "ui/wx/CertDialog.h"

#include <wx/button.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "ui/wx/centre_on_screen.h"
#include "ui/wx/dialog_style.h"
#include "ui/wx/wx_text.h"

CertDialog::CertDialog(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                       const wxSize& size)
    : wxDialog(parent, id, title, pos, size, kDialogStyle, "dialog") {
  mWarning = new wxStaticText(this, wxID_ANY, "");
  mWarning->SetFont(mWarning->GetFont().Bold());
  mWarning->SetForegroundColour(*wxRED);
  mWarning->Hide();
  wxString placeholder[] = {"choice 1"};
  mReportList = new wxListBox(this, 0, wxDefaultPosition, wxDefaultSize, 1, placeholder, 0, wxDefaultValidator,
                              "listBox");
  mAcceptButton = new wxButton(this, wxID_OK, "&Accept", wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator,
                               "button");
  mAlwaysTrustButton = new wxButton(this, kAlwaysTrustId, "Always &trust this certificate", wxDefaultPosition,
                                    wxDefaultSize, 0, wxDefaultValidator, "button");
  mDisconnectButton = new wxButton(this, wxID_CANCEL, "&Disconnect", wxDefaultPosition, wxDefaultSize, 0,
                                   wxDefaultValidator, "button");
  mAlwaysTrustButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(kAlwaysTrustId); });
  mDisconnectButton->SetDefault();
  mDisconnectButton->SetFocus();

  // Wide enough for a SHA-256 fingerprint on one line, to compare at a glance.
  SetSize(ConvertDialogToPixels(wxSize(470, 200)));
  centreOnScreen(*this);

  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->Add(mAcceptButton, 0, 0, 0);
  buttons->Add(mAlwaysTrustButton, 0, 0, 0);
  buttons->Add(mDisconnectButton, 0, 0, 0);
  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(mWarning, 0, wxEXPAND | wxALL, 6);
  column->Add(mReportList, 10, wxEXPAND);
  column->Add(20, 20);
  column->Add(buttons, 0, wxEXPAND);
  SetSizer(column);
  SetAutoLayout(true);
  Layout();
}

void CertDialog::clearReport() { mReportList->Clear(); }

void CertDialog::addLine(const std::string& text) { mReportList->Append(toWx(text)); }

void CertDialog::appendToLine(const std::string& text) {
  // On an empty list count - 1 would wrap round to a huge unsigned index.
  unsigned count = mReportList->GetCount();
  if (count == 0) {
    addLine(text);
    return;
  }
  mReportList->SetString(count - 1, mReportList->GetString(count - 1) + toWx(text));
}

void CertDialog::setWarning(const std::string& text) {
  mWarning->SetLabel(toWx(text));
  mWarning->Show(!text.empty());
  // A hidden control takes no room in the sizer, so the report has to move when the warning comes
  // or goes.
  Layout();
}
