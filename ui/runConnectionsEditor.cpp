/*
 * Shows the connections editor through the dialog helper and brings its result back into the list.
 * Refusals and helper failures pass through cannotOpen, which logs the reason and gives the false
 * to return. The list is not touched until the answer is known to come from the editor.
 */
#include "ui/DialogClient.h"

#include "connections/CConnectionMetadataList.h"
#include "log/CLog.h"
#include "log/CTCLog.h"
#include "base/CTCCallbacks.h"
#include "ui/EditedConnections.h"

namespace {

constexpr const char kOrigin[] = "CMain::openConnectionsDialog: ";

bool cannotOpen(const std::string& why) {
  logError(kOrigin + std::string("the connections editor cannot open: ") + why);
  return false;
}

}  // namespace

bool runConnectionsEditor(CConnectionMetadataList& list, const std::string& globalPath,
                          const std::string& userPath) {
  // Asked before the display test, which may itself create a probe window on Windows.
  if (!CTCCallbacks::mayPrompt()) return cannotOpen("not allowed to show a dialog during this operation");
  if (!dialog::displayAvailable()) return cannotOpen("no display (neither DISPLAY nor WAYLAND_DISPLAY is set)");

  // Kept until the answer is applied, because the ids in the answer are positions in this very
  // sequence.
  CConnectionMetadataList::Records snapshot = list.getConnections();
  dialog::ConnectionsRequest request{globalPath, userPath, describeConnections(snapshot)};
  dialog::HelperResult run = dialog::runHelper(dialog::encodeRequest(request));
  if (run.status != dialog::HelperResult::Answered) return cannotOpen(run.reason);
  dialog::Outcome outcome = run.answer.outcome;
  if (outcome == dialog::Outcome::Unavailable) return cannotOpen("the dialog helper cannot open the display");
  // decodeAnswer also accepts the certificate outcomes, so they have to be refused here.
  if (outcome != dialog::Outcome::Close && outcome != dialog::Outcome::Cancel)
    return cannotOpen("the dialog helper answered for another dialog");

  std::string reason;
  if (!applyEditedConnections(list, snapshot, run.answer.records, reason)) return cannotOpen(reason);
  getLog().debug(outcome == dialog::Outcome::Close ? "CMain::openConnectionsDialog: left with Close"
                                                   : "CMain::openConnectionsDialog: left without saving");
  if (outcome == dialog::Outcome::Close) {
    // Fetched again, since the snapshot lacks new records and the edited order.
    CConnectionMetadataList::Records saved = list.getConnections();
    // A file that should hold records and was not written has already been
    // reported to the user as an important error naming it.
    if (!saveConnections(saved, globalPath, userPath))
      getLog().debug(kOrigin + std::string("not every connections file was written"));
  }
  return true;
}
