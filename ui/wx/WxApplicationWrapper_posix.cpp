// The dialog host on Linux, in a helper process of its own: the toolkit
// starts as a program would, and the dialogs have no parent window.
#include "ui/wx/WxApplicationWrapper.h"

#include <wx/init.h>
#include <wx/window.h>

#include "ui/wx/ConnectionTestApp.h"

WxApplicationWrapper::WxApplicationWrapper() {
  mApp = new ConnectionTestApp();
  wxApp::SetInstance(mApp);
  static char name[] = "kestrel-dialog";
  static char* argv[] = {name, nullptr};
  int argc = 1;
  mReady = wxEntryStart(argc, argv);
  // A failed start has already destroyed the application object.
  if (!mReady) mApp = nullptr;
}

wxWindow* WxApplicationWrapper::getParentWindow() {
  // The handle the host passes on Linux is no window of this display (see
  // the header), so there is nothing to adopt.
  return nullptr;
}

void WxApplicationWrapper::releaseParentWindow() {
  if (!mParentWindow) return;
  mParentWindow->Enable(true);
  delete mParentWindow;
  mParentWindow = nullptr;
}
