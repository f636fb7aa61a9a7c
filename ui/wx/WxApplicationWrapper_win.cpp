// The dialog host on Windows, inside the host's process: the toolkit is
// started with the plugin's own module handle (its resources are linked into
// the plugin), and the host's window becomes the parent of the dialogs.
//
// Every call must come from the thread that first asked for the instance:
// the toolkit's windows belong to that thread's message queue.
#include "ui/wx/WxApplicationWrapper.h"

#include <windows.h>

#include <wx/init.h>
#include <wx/msw/init.h>
#include <wx/nativewin.h>

#include "log/CLog.h"
#include "platform/module_handle.h"
#include "ui/wx/ConnectionTestApp.h"

namespace {

// A failed toolkit assertion would open a modal box inside the host (or hang
// a run without a desktop); it goes to the host's log instead.
void logAssertion(const wxString& file, int line, const wxString& function, const wxString& condition,
                  const wxString& message) {
  getLog() << "WxApplicationWrapper: toolkit assertion failed: " << condition.ToStdString() << " in "
           << function.ToStdString() << " (" << file.ToStdString() << ":" << line << ") "
           << message.ToStdString() << endLog;
}

}  // namespace

WxApplicationWrapper::WxApplicationWrapper() {
  wxSetAssertHandler(logAssertion);
  mApp = new ConnectionTestApp();
  wxApp::SetInstance(mApp);
  mReady = wxEntryStart(static_cast<HINSTANCE>(module_handle::get()));
  // A failed start has already destroyed the application object.
  if (!mReady) mApp = nullptr;
}

wxWindow* WxApplicationWrapper::getParentWindow() {
  if (!mParentHandle || !mReady) return nullptr;
  HWND window = static_cast<HWND>(mParentHandle);
  if (!IsWindow(window)) return nullptr;
  releaseParentWindow();
  // A top-level toolkit window over the host's HWND: the toolkit accepts
  // only those as parents of a modal dialog.
  auto* parent = new wxNativeContainerWindow(window);
  // The toolkit tracks the enabled state itself; disable through it and
  // through the system, so the host's window takes no input either way.
  parent->Disable();
  EnableWindow(window, FALSE);
  mParentWindow = parent;
  return parent;
}

void WxApplicationWrapper::releaseParentWindow() {
  if (!mParentWindow) return;
  HWND window = static_cast<HWND>(mParentWindow->GetHWND());
  mParentWindow->Enable(true);
  if (window) EnableWindow(window, TRUE);
  // Gives the HWND back to the host untouched before the object goes.
  mParentWindow->DissociateHandle();
  delete mParentWindow;
  mParentWindow = nullptr;
  // The host gets the focus back, as after any of its own dialogs.
  if (window) SetForegroundWindow(window);
}
