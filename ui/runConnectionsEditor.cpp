#include "ui/DialogClient.h"

#include <fcntl.h>
#include <cerrno>
#include <unistd.h>

#include "log/CLog.h"
#include "log/CTCLog.h"
#include "plugin/CTCCallbacks.h"
#include "connections/CConnectionMetadataList.h"
#include "ui/EditedConnections.h"

namespace {

constexpr const char kOrigin[] = "CMain::openConnectionsDialog: ";

bool cannotOpen(const std::string& why) {
  logError(kOrigin + std::string("the connections editor cannot open: ") + why);
  return false;
}

// Whether path could be replaced by a new file, without touching it.
bool writable(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd >= 0) {
    ::close(fd);
    return true;
  }
  if (errno != ENOENT) return false;
  size_t slash = path.rfind('/');
  std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  return access(directory.c_str(), W_OK) == 0;
}

// saveConnections said a file that should hold records was not written:
// tell the user which, or those connections are gone at the next start.
void reportUnsavedFiles(const CConnectionMetadataList::Records& records, const std::string& globalPath,
                        const std::string& userPath) {
  bool anyGlobal = false, anyUser = false;
  for (const CConnectionMetadata* r : records) (r->isGlobal() ? anyGlobal : anyUser) = true;
  std::vector<std::string> candidates;
  if (anyGlobal && !globalPath.empty()) candidates.push_back(globalPath);
  if (anyUser && !userPath.empty()) candidates.push_back(userPath);
  std::vector<std::string> failed;
  for (const std::string& path : candidates)
    if (!writable(path)) failed.push_back(path);
  if (failed.empty()) failed = candidates;
  for (const std::string& path : failed)
    logError(kOrigin + std::string("could not write the connections file ") + path +
             "; its connections are only kept until the plugin is unloaded");
}

}  // namespace

bool runConnectionsEditor(CConnectionMetadataList& list, const std::string& globalPath,
                          const std::string& userPath) {
  if (!CTCCallbacks::mayPrompt()) return cannotOpen("not allowed to show a dialog during this operation");
  if (!dialog::displayAvailable()) return cannotOpen("no display (neither DISPLAY nor WAYLAND_DISPLAY is set)");

  CConnectionMetadataList::Records snapshot = list.getConnections();
  dialog::ConnectionsRequest request{globalPath, userPath, describeConnections(snapshot)};
  dialog::HelperResult run = dialog::runHelper(dialog::encodeRequest(request));
  if (run.status != dialog::HelperResult::Answered) return cannotOpen(run.reason);
  dialog::Outcome outcome = run.answer.outcome;
  if (outcome == dialog::Outcome::Unavailable) return cannotOpen("the dialog helper cannot open the display");
  if (outcome != dialog::Outcome::Close && outcome != dialog::Outcome::Cancel)
    return cannotOpen("the dialog helper answered for another dialog");

  std::string reason;
  if (!applyEditedConnections(list, snapshot, run.answer.records, reason)) return cannotOpen(reason);
  getLog().debug(outcome == dialog::Outcome::Close ? "CMain::openConnectionsDialog: left with Close"
                                                   : "CMain::openConnectionsDialog: left without saving");
  if (outcome == dialog::Outcome::Close) {
    CConnectionMetadataList::Records saved = list.getConnections();
    if (!saveConnections(saved, globalPath, userPath)) reportUnsavedFiles(saved, globalPath, userPath);
  }
  return true;
}
