#include "ui/dialog_client.h"

#include <algorithm>
#include <mutex>

#include "connections/CConnectionMetadataList.h"
#include "connections/connections_file_replace.h"
#include "connections/host_stored_passwords.h"
#include "log/CLog.h"
#include "log/CTCLog.h"
#include "base/CTCCallbacks.h"
#include "ui/edited_connections.h"

namespace {

constexpr const char kOrigin[] = "CMain::openConnectionsDialog: ";

bool cannotOpen(const std::string& why) {
  logError(kOrigin + std::string("the connections editor cannot open: ") + why);
  return false;
}

// Gives "" for an empty path, for a file the list has no state for and for a readable one; callers
// take any other text as the problem.
std::string unreadable(const CConnectionMetadataList& list, const std::string& path) {
  const CConnectionMetadataList::FileState* state = path.empty() ? nullptr : list.fileState(path);
  return state && !state->readable ? state->problem : std::string();
}

// Why nothing can be saved to the global file, or "" when it can.
std::string globalReadOnly(const CConnectionMetadataList& list, const std::string& path) {
  // The first reason that applies wins, so mayWrite is asked only about a named file with no known
  // read problem.
  if (path.empty()) return "there is no global connections file";
  if (!unreadable(list, path).empty()) return "the global connections file could not be read";
  if (!connections_file::mayWrite(path)) return "you may not change " + path;
  return "";
}

std::string notesOn(const CConnectionMetadataList& list, const std::string& globalPath,
                    const std::string& userPath) {
  std::string notes;
  // Each unreadable file adds a sentence ending in a blank, so two problems read as running text.
  for (const std::string* path : {&globalPath, &userPath}) {
    const std::string problem = unreadable(list, *path);
    if (!problem.empty())
      notes += *path + " could not be read (" + problem + "); it is not written until it reads again. ";
  }
  return notes;
}

// The order a fresh start would read: the global file's records, then the
// user file's, each group in its own order.
void globalsFirst(CConnectionMetadataList& list) {
  CConnectionMetadataList::Records records = list.getConnections();
  // The partition must be stable to keep the order within each group: user A, global B, user C,
  // global D becomes B, D, A, C.
  std::stable_partition(records.begin(), records.end(), [](CConnectionMetadata* r) { return r->isGlobal(); });
  list.setConnections(records);
}

}  // namespace

bool runConnectionsEditor(CConnectionMetadataList& list, const std::string& globalPath,
                          const std::string& userPath) {
  std::recursive_mutex nobodyElse;
  return runConnectionsEditor(list, nobodyElse, globalPath, userPath);
}

bool runConnectionsEditor(CConnectionMetadataList& list, std::recursive_mutex& recordsLock,
                          const std::string& globalPath, const std::string& userPath, const std::string& selected) {
  if (!CTCCallbacks::mayPrompt()) return cannotOpen("not allowed to show a dialog during this operation");
  if (!dialog::displayAvailable()) return cannotOpen("no display (neither DISPLAY nor WAYLAND_DISPLAY is set)");

  // The user may keep the editor open for as long as they like: the lock is
  // held to copy the records out and to put the edits back, never across
  // the dialog, so that a background operation can read the records meanwhile.
  // Only this thread changes the list, so the snapshot's records are the
  // list's when the edits come back.
  CConnectionMetadataList::Records snapshot;
  dialog::ConnectionsRequest request;
  {
    std::lock_guard<std::recursive_mutex> hold(recordsLock);
    snapshot = list.getConnections();
    request = dialog::ConnectionsRequest{globalPath, userPath, globalReadOnly(list, globalPath),
                                         notesOn(list, globalPath, userPath), describeConnections(snapshot), selected};
  }
  dialog::HelperResult run = dialog::runHelper(dialog::encodeRequest(request));
  if (run.status != dialog::HelperResult::Answered) return cannotOpen(run.reason);
  dialog::Outcome outcome = run.answer.outcome;
  if (outcome == dialog::Outcome::Unavailable) return cannotOpen("the dialog helper cannot open the display");
  if (outcome != dialog::Outcome::Close && outcome != dialog::Outcome::Cancel)
    return cannotOpen("the dialog helper answered for another dialog");

  // Cancel leaves the records as the files hold them.
  if (outcome == dialog::Outcome::Cancel) {
    getLog().debug("CMain::openConnectionsDialog: left without saving");
    return true;
  }
  std::lock_guard<std::recursive_mutex> hold(recordsLock);
  std::string reason;
  const std::vector<host_stored_passwords::Before> before = host_stored_passwords::remember(snapshot);
  if (!applyEditedConnections(list, snapshot, run.answer.records, reason)) return cannotOpen(reason);
  getLog().debug("CMain::openConnectionsDialog: left with Save");
  globalsFirst(list);
  // Into the host's store before the file loses them; out of it only once
  // the files no longer need them.
  host_stored_passwords::beforeWriting(before, list);
  // Every change that could not be saved has been reported to the user as
  // an important error naming it.
  if (!saveConnectionFiles(list, globalPath, userPath))
    getLog().debug(kOrigin + std::string("not every change was saved"));
  else
    host_stored_passwords::afterWriting(before, list);
  return true;
}
