#include "ui/wx/WxApplicationWrapper.h"

#include <wx/init.h>
#include <wx/window.h>

#include "log/CLog.h"
#include "ui/wx/ConnectionTestApp.h"

WxApplicationWrapper* WxApplicationWrapper::getInstance() { return WxApplicationSingleton::instance(); }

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

WxApplicationWrapper::~WxApplicationWrapper() { cleanUp(); }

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

void WxApplicationWrapper::cleanUp() {
  if (!mApp) return;
  releaseParentWindow();
  wxEntryCleanup();
  getLog().debug("DllMain.CTP.CleanUp");
  getLog().debug("DllMain.CTP.Deleted");
  mApp = nullptr;
  mReady = false;
}
