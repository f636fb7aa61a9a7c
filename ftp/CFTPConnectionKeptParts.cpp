// Downloads that are taken up again: what a download broken off for good
// leaves beside its target, and the next download of the same target that
// continues it, where its record proves the server still has that file.
#include "base/CTCCallbacks.h"
#include "ftp/CFTPConnection.h"
#include "ftp/error_report.h"
#include "log/CLog.h"
#include "platform/host_abi.h"
#include "platform/local_file.h"
#include "platform/part_file.h"
#include "transfer/DownloadTarget.h"
#include "transfer/kept_download.h"

using error_report::reportError;

uint64_t CFTPConnection::takeUpKeptPart(const RemoteName& name, DownloadTarget& target, uint64_t offset,
                                        uint64_t serverTime) {
  // A resume the host asked for appends to the target itself.
  if (target.mode() != DownloadTarget::Mode::kReplace || offset != 0) return offset;
  const SessionSettings settings = currentSettings();
  kept_download::Record wanted;
  wanted.target = target.path();
  wanted.host = settings.host;
  wanted.port = settings.port;
  wanted.user = settings.user;
  const std::string folder = joinPath(basePath(), name.directory());
  wanted.remote = folder + (!folder.empty() && folder.back() == '/' ? "" : "/") + name.leaf();
  wanted.time = serverTime;
  // Only what could be proved the same file later is kept: the server
  // tells the file's time and continues transfers.
  const bool continuable = part_file::keepsForLater() && binaryTransfers() && serverTime != 0 && mFeatures.has("REST");
  if (continuable) target.describe(wanted);

  kept_download::Found found = kept_download::find(target.path());
  using State = kept_download::Found::State;
  if (found.state == State::kNone) return offset;
  if (found.state == State::kBusy) {
    getLog().log("CFTPConnection: " + found.partPath +
                 " is being written by another download, or is not a file; it is left alone");
    return offset;
  }
  std::string differs = found.why;
  uint64_t size = 0;
  if (differs.empty() && !continuable) differs = "this download cannot be continued from it";
  if (differs.empty() && !found.record.sameSource(wanted)) differs = "it was kept from another server or file";
  if (differs.empty() && found.record.time != serverTime) differs = "the server's file has another time now";
  if (differs.empty() && (!remoteSize(name, size) || size != found.record.size))
    differs = "the server's file has another size now";
  if (differs.empty()) {
    uint64_t continueFrom = 0;
    if (target.continueKept(found, continueFrom)) {
      getLog().log("CFTPConnection: continuing " + std::to_string(continueFrom) + " bytes kept in " +
                   found.partPath);
      return continueFrom;
    }
    differs = "it cannot be opened again";
  }
  getLog().log("CFTPConnection: removed " + found.partPath + " (" + differs + "); downloading " + name.leaf() +
               " from byte 0");
  kept_download::remove(found.partPath);
  return offset;
}

void CFTPConnection::keepPartForLater(DownloadTarget& target, int result, uint64_t serverTime) {
  // The user's Cancel removes what arrived, as does a failure a later
  // download would only repeat.
  if (result == host::kFileOk || result == host::kFileUserAbort) return;
  if (!target.brokenOffForGood() && !mEndRequest.ended()) return;
  std::string part;
  std::string why;
  if (!target.keepForLater(serverTime, part, &why)) {
    if (!part.empty()) getLog().log("CFTPConnection: " + part + " is not kept: " + why);
    return;
  }
  uint64_t bytes = 0;
  local_file::regularFileSize(part, bytes);
  reportError("CFTPConnection: kept " + std::to_string(bytes) + " bytes in " + part + " to continue later");
}
