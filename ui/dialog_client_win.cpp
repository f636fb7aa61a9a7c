// Windows: the dialogs run inside the plugin, on the host's calling thread,
// from the same toolkit sources the Linux helper runs. A request still
// passes through the helper's message form, so both platforms share the
// whole plugin side of the dialogs (ui/run_connections_editor.cpp,
// ui/confirm_server_certificate.cpp) unchanged.
#include "ui/dialog_client.h"

#include <windows.h>

#include <exception>

#include "platform/host_window.h"
#include "ui/wx/WxApplicationWrapper.h"
#include "ui/wx/helper_dialogs.h"

namespace dialog {

// A dialog can be shown when the process's window station is the visible
// one (not a service's) and a window can be made at all (Wine without an X
// display has a desktop but no driver to make windows with). The probe
// window is never shown.
bool displayAvailable() {
  HWINSTA station = GetProcessWindowStation();
  USEROBJECTFLAGS flags = {};
  if (station && GetUserObjectInformationA(station, UOI_FLAGS, &flags, sizeof flags, nullptr) &&
      !(flags.dwFlags & WSF_VISIBLE)) {
    return false;
  }
  HWND probe = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  if (!probe) return false;
  DestroyWindow(probe);
  return true;
}

std::string helperPath() { return std::string(); }

HelperResult runHelper(const std::string& text) {
  HelperResult result;
  std::optional<Request> request = decodeRequest(text);
  if (!request) {
    result.status = HelperResult::Failed;
    result.reason = "the dialog request is malformed";
    return result;
  }
  try {
    WxApplicationWrapper& host = *WxApplicationWrapper::getInstance();
    result.status = HelperResult::Answered;
    if (!host.isReady()) {
      result.answer.outcome = Outcome::Unavailable;
      return result;
    }
    // The editor is opened from the host's window; a certificate prompt
    // keeps whatever window the editor last used (none before it).
    if (request->connections) host.setParentHandle(host::rememberedHostWindow());
    result.answer = request->certificate ? runCertificateDialog(host, *request->certificate)
                                         : runConnectionsDialog(host, *request->connections);
  } catch (const std::exception& e) {
    result.status = HelperResult::Failed;
    result.reason = std::string("the dialog failed: ") + e.what();
  } catch (...) {
    result.status = HelperResult::Failed;
    result.reason = "the dialog failed";
  }
  return result;
}

}  // namespace dialog
