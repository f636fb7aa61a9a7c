// Runs the kestrel-dialog helper program for one dialog.
//
// The plugin links no GUI toolkit (a GTK3 library would break a GTK2 host),
// so every dialog runs in a helper process. The request goes to the helper's
// standard input, the answer comes back on its standard output; the calling
// thread blocks until the helper has exited, as it would in a modal dialog.
#pragma once

#include <mutex>
#include <string>

#include "ui/dialog_protocol.h"

class CConnectionMetadataList;

// Shows the connections editor over `list` and blocks until the user leaves
// it. The edits are applied to the list in place: edited records are the same
// objects as before, new ones are added to the list, deleted ones are taken
// out of the sequence but stay alive (the list keeps them). Both files are
// written with saveConnections only when the user left with Close; a file
// that should hold records and cannot be written is reported as an important
// error naming it. Returns false, having logged why, when the editor could
// not be shown (no display, no helper, not allowed to prompt on this thread,
// the helper failed); the list is then unchanged.
bool runConnectionsEditor(CConnectionMetadataList& list, const std::string& globalPath,
                          const std::string& userPath);
// The same for a list that other threads read under `recordsLock`: it is
// held only while the records are copied for the dialog and while the edits
// are applied and saved, never while the dialog is open. The save joins the
// edits with what another program wrote to a file meanwhile
// (saveConnectionFiles).
// With `selected` not empty, the editor opens on the connection of that name.
bool runConnectionsEditor(CConnectionMetadataList& list, std::recursive_mutex& recordsLock,
                          const std::string& globalPath, const std::string& userPath,
                          const std::string& selected = std::string());

namespace dialog {

// True when the environment names a display the helper could open
// (DISPLAY or WAYLAND_DISPLAY not empty).
bool displayAvailable();

// The helper's path: KESTREL_DIALOG when set and not empty, otherwise
// "kestrel-dialog" in the directory of the loaded plugin.
std::string helperPath();

struct HelperResult {
  enum Status {
    Answered,    // the helper exited normally with a well-formed answer
    NotStarted,  // no helper could be started; nothing was shown
    Failed,      // the helper started but crashed, failed or answered nonsense
  };
  Status status = NotStarted;
  Answer answer;       // valid when Answered
  std::string reason;  // for the log when not Answered; never holds request data
};

// Starts the helper, hands it `request` (an encoded request message) and
// waits for it to exit. Never raises SIGPIPE in the calling process.
HelperResult runHelper(const std::string& request);

}  // namespace dialog
