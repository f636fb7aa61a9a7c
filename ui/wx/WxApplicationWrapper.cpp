// What the dialog host does alike on every system; the start and the parent
// window are in the _posix and _win files.
#include "ui/wx/WxApplicationWrapper.h"

#include <wx/init.h>

#include "log/CLog.h"

WxApplicationWrapper* WxApplicationWrapper::getInstance() { return WxApplicationSingleton::instance(); }

WxApplicationWrapper::~WxApplicationWrapper() { cleanUp(); }

void WxApplicationWrapper::cleanUp() {
  if (!mApp) return;
  releaseParentWindow();
  wxEntryCleanup();
  getLog().debug("DllMain.CTP.CleanUp");
  getLog().debug("DllMain.CTP.Deleted");
  mApp = nullptr;
  mReady = false;
}
