// Downloads, and what downloads and uploads share: resuming what the host
// asks to resume, continuing a transfer that broke off on the way, and
// keeping the files' times. The put path is in CFTPConnectionUploads.cpp.
#include <cstdio>

#include "ace/OS_NS_unistd.h"
#include "base/CTCCallbacks.h"
#include "base/ConnectFailed.h"
#include "wire/ftp_limits.h"
#include "ftp/CFTPConnection.h"
#include "ftp/error_report.h"
#include "ftp/host_file_result.h"
#include "ftp/server_time.h"
#include "log/CLog.h"
#include "log/CTCLog.h"
#include "platform/file_time.h"
#include "platform/local_file.h"
#include "transfer/DownloadTarget.h"

using error_report::reportError;

namespace {

int sharePercent(uint64_t done, uint64_t total) {
  if (total == 0) return 0;
  const uint64_t percent = done >= total ? 99 : done * 100 / total;
  return static_cast<int>(percent > 99 ? 99 : percent);
}

bool readSize(const std::string& text, uint64_t& size) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  if (i == text.size()) return false;
  uint64_t value = 0;
  for (; i < text.size() && text[i] != ' ' && text[i] != '\r'; ++i) {
    if (text[i] < '0' || text[i] > '9' || value > (UINT64_MAX - 9) / 10) return false;
    value = value * 10 + static_cast<uint64_t>(text[i] - '0');
  }
  size = value;
  return true;
}

// The server's time of a file against a time known of it before, to the
// precision the earlier one has: a listing's minute, MDTM's second.
bool sameTime(uint64_t earlier, uint64_t now) {
  const uint64_t second = 10000000;
  const uint64_t minute = 60 * second;
  const uint64_t unit = earlier % minute == 0 ? minute : earlier % second == 0 ? second : 1;
  return now / unit * unit == earlier;
}

}  // namespace

uint64_t CFTPConnection::recordTime(const host::RemoteInfo* info) {
  if (info == nullptr) return 0;
  // The host hands times back a few 100 ns units short: rounded to the
  // millisecond, as no server gives them finer.
  const uint64_t time = host::fromHostTime(host::fromFileTime(info->LastWriteTime));
  return time == host::kNoTime ? 0 : time;
}

int CFTPConnection::GetFile(const std::string& remote, const std::string& local, int flags,
                            const host::RemoteInfo* info, bool askServerTime) {
  getLog() << "CFTPConnection.GetFile:'" << remote << "' -> '" << local << "'" << endDebug;
  RemoteName name;
  if (!checkedName("RETR", remote, name)) return host::kFileReadError;
  // The entry itself decides, not what a link names nor whether it can be
  // read: anything there is the user's to decide about.
  if ((flags == 0 || flags == host::kCopyMove) && local_file::entryExists(local)) return existingLocalFile(local, info);
  ensureConnected(true);
  const uint64_t offset = resumeOffset(local, flags, info);
  DownloadTarget target(local, offset > 0 ? DownloadTarget::Mode::kAppend : DownloadTarget::Mode::kReplace);
  // Offsets and sizes count bytes only in binary mode.
  target.keepPartialOnFailure(binaryTransfers());
  target.trustAnnouncedSize(binaryTransfers());
  // The host's sizes come from this session's kind of listing.
  target.listedByServer(usesMachineListing());
  target.askServerSizeAfter(binaryTransfers() && mFeatures.has("SIZE"));
  uint64_t serverTime = 0;
  const int result = downloadAttempts(name, target, info, offset, serverTime);
  if (result == host::kFileOk) keepDownloadTime(name, local, info, serverTime, askServerTime);
  else keepPartForLater(target, result, serverTime != 0 ? serverTime : recordTime(info));
  return result;
}

int CFTPConnection::downloadAttempts(RemoteName& name, DownloadTarget& target, const host::RemoteInfo* info,
                                     uint64_t offset, uint64_t& serverTime) {
  const uint64_t listed = host::remoteInfoSize(info);
  const std::string& leaf = name.leaf();
  // A continuation of a file whose time has changed would splice two
  // files: the time the first attempt began with is the host's record's,
  // else the server's, read before the first byte (and kept for the local
  // file). The record's is compared only when a continuation comes.
  const bool checksTime = binaryTransfers() && mFeatures.has("MDTM") && mFeatures.has("REST");
  const uint64_t listedTime = recordTime(info);
  for (int attempt = 0;; ++attempt) {
    // A refused CWD means the folder is not there; a lost connection is a
    // read error, never "not found".
    if (!changeToParent(name))
      return attempt == 0 && mChannel->isConnected() ? host::kFileNotFound : host::kFileReadError;
    if (attempt == 0 && checksTime && listedTime == 0 && !remoteTime(name, serverTime)) serverTime = 0;
    // What an earlier download kept is proved against the same kind of time
    // it was recorded with: the server's MDTM where it was read, else the
    // host's record of the listing.
    if (attempt == 0) offset = takeUpKeptPart(name, target, offset, serverTime != 0 ? serverTime : listedTime);
    if (attempt > 0) {
      uint64_t began = serverTime != 0 ? serverTime : checksTime ? listedTime : 0;
      if (!sameRemoteFile(name, target, offset, began)) return host::kFileReadError;
      // A file that changed started again with the time it has now.
      if (began != listedTime) serverTime = began;
    }
    const ExchangeResult got = exchange(mChannel->startGet(name, target, info, offset));
    int result = hostFileResult(TransferKind::download, got);
    if (result == host::kFileOk && target.settling() && !settledBySize(name, target)) result = host::kFileReadError;
    if (result == host::kFileOk) {
      reportConfirmed(leaf, target.path());
      return result;
    }
    if (got.transfer().restRefused) {
      // What an earlier download kept is no resume the host asked for.
      if (attempt == 0 && target.continuesKept()) {
        getLog().log("CFTPConnection: the server refused to continue " + leaf + "; downloading it from byte 0");
        if (!target.startOver()) return host::kFileWriteError;
        offset = 0;
        continue;
      }
      if (attempt > 0) return host::kFileReadError;
      // The host asked to resume; "exists" lets it offer to overwrite.
      reportError("CFTPConnection: the server does not resume downloads (REST refused); " + target.path() +
                  " was left as it was and may be overwritten instead");
      return host::kFileExists;
    }
    // More than the server's size: it did not start where it was asked to,
    // or the file is another; going on would repeat it.
    if (target.overran()) {
      const std::string why = target.outcome().failure;
      // A continuation whose 150 counts another file: the file changed
      // since the first attempt, and comes again from byte 0.
      if (attempt > 0 && target.announcedAnotherSize() && attempt < ftp_limits::transferRetries() &&
          target.continueAfterFailure(offset)) {
        getLog().log("CFTPConnection: " + leaf + " changed on the server since the download began (" + why +
                     "); downloading it again from byte 0");
        if (!target.startOver()) return host::kFileWriteError;
        offset = 0;
        continue;
      }
      if (offset > 0)
        reportError("CFTPConnection: the download of " + leaf + " cannot be resumed at byte " +
                    std::to_string(offset) + ": " + why + "; " + target.path() +
                    " was left as it was");
      return host::kFileReadError;
    }
    if (!binaryTransfers() || !brokeOff(result, got)) return result;
    if (attempt >= ftp_limits::transferRetries()) {
      target.brokeOffForGood();
      return result;
    }
    if (!target.continueAfterFailure(offset)) {
      reportError("CFTPConnection: the download of " + leaf + " cannot be continued: " + target.path() +
                  " cannot be opened again");
      return host::kFileWriteError;
    }
    int next = attempt + 1;
    if (!prepareRetry(next, "download of " + leaf, leaf, target.path(), offset, listed, result)) {
      if (result != host::kFileUserAbort) target.brokeOffForGood();
      return result;
    }
    attempt = next - 1;
  }
}

bool CFTPConnection::sameRemoteFile(const RemoteName& name, DownloadTarget& target, uint64_t& offset,
                                    uint64_t& serverTime) {
  const std::string& leaf = name.leaf();
  // The new session's word on the size and time, against what the first
  // attempt learnt; a size refused now leaves the one learnt binding.
  uint64_t size = 0;
  const bool sized = remoteSize(name, size);
  uint64_t time = 0;
  const bool timed = serverTime != 0 && remoteTime(name, time);
  std::string change;
  uint64_t learnt = 0;
  if (sized && target.learntSize(learnt) && size != learnt)
    change = "its size is now " + std::to_string(size) + " bytes, not " + std::to_string(learnt);
  else if (timed && !sameTime(serverTime, time))
    change = "its time on the server has changed";
  if (!change.empty()) {
    getLog().log("CFTPConnection: " + leaf + " changed on the server since the download began (" + change +
                 "); downloading it again from byte 0");
    if (!target.startOver()) {
      reportError("CFTPConnection: the download of " + leaf + " cannot start again: " + target.path() +
                  " cannot be emptied");
      return false;
    }
    offset = 0;
    serverTime = timed ? time : 0;
  } else if (sized && offset > size) {
    reportError("CFTPConnection: the download of " + leaf + " cannot be continued: the server's file is now " +
                std::to_string(size) + " bytes, fewer than have arrived");
    return false;
  }
  if (sized) target.expectSize(size);
  return true;
}

bool CFTPConnection::settledBySize(const RemoteName& name, DownloadTarget& target) {
  uint64_t size = 0;
  const bool known = remoteSize(name, size);
  const LocalFileOutcome settled = target.settle(known, size);
  if (settled.state == LocalFileOutcome::State::kComplete) return true;
  reportError("CFTPConnection: the download of " + name.leaf() + " failed: " + target.outcome().failure);
  return false;
}

bool CFTPConnection::brokeOff(int result, const ExchangeResult& exchange) const {
  // A download fails with 3, an upload with 4, whatever broke; a cancel (5)
  // or the other side's local file is never tried again.
  if (result != host::kFileReadError && result != host::kFileWriteError) return false;
  if (mChannel) {
    // A transfer the server never announced on a connection that is still
    // up did not break: its data connection could not be made, say.
    if (!exchange.transfer().began && mChannel->isConnected()) return false;
    const ExchangeResult::Why why = exchange.why();
    if (why == ExchangeResult::Why::kLocalFile || why == ExchangeResult::Why::kTls ||
        why == ExchangeResult::Why::kNotSent || why == ExchangeResult::Why::kCancelled)
      return false;
  }
  // No final reply: the control connection was lost or went silent. A
  // confirmation with bytes missing, or the server's own word that the
  // data connection failed, are broken transfers too; any other reply is
  // a refusal (permissions, a full disk) that a retry would only repeat.
  const int reply = exchange.transfer().finalReply;
  return reply == 0 || reply == 226 || reply == 250 || reply == 421 || reply == 425 || reply == 426 ||
         reply == 451;
}

bool CFTPConnection::prepareRetry(int& attempt, const std::string& what, const std::string& source,
                                  const std::string& target, uint64_t safeBytes, uint64_t total, int& result) {
  // Ended from outside: what the transfer got stays as a broken one's.
  if (mEndRequest.ended()) return false;
  // Without REST only a transfer that had nothing yet can start again.
  if (safeBytes > 0 && !mFeatures.empty() && !mFeatures.has("REST")) {
    getLog().log("CFTPConnection: the " + what + " broke off and the server does not continue transfers");
    return false;
  }
  getLog().log("CFTPConnection: the " + what + " broke off after " + std::to_string(safeBytes) +
               " bytes; continuing (attempt " + std::to_string(attempt) + " of " +
               std::to_string(ftp_limits::transferRetries()) + ")");
  const int percent = sharePercent(safeBytes, total);
  for (;;) {
    if (pauseBeforeRetry(ftp_limits::retryPause(attempt), source, target, percent)) {
      getLog().log("CFTPConnection: the " + what + " was cancelled by the user");
      result = host::kFileUserAbort;
      return false;
    }
    try {
      ensureConnected(true);
      return true;
    } catch (const ConnectFailed& failed) {
      // The user cancelled the password prompt of the new login.
      if (failed.userCancelled()) {
        getLog().log("CFTPConnection: the " + what + " was cancelled by the user");
        result = host::kFileUserAbort;
        return false;
      }
    }
    // A server that restarts refuses connections for a while: the next
    // pause is longer, and counts as the next attempt.
    if (attempt >= ftp_limits::transferRetries()) break;
    ++attempt;
    getLog().log("CFTPConnection: the server cannot be reached; trying again (attempt " + std::to_string(attempt) +
                 " of " + std::to_string(ftp_limits::transferRetries()) + ")");
  }
  reportError("CFTPConnection: the " + what + " cannot be continued: the server cannot be reached again");
  return false;
}

bool CFTPConnection::pauseBeforeRetry(const ACE_Time_Value& pause, const std::string& source,
                                      const std::string& target, int percent) {
  // In short slices, asking the host each time: its Cancel must not wait
  // for the end of a pause of many seconds.
  const ACE_Time_Value slice(0, 100000);
  ACE_Time_Value left = pause;
  for (;;) {
    if (mCallbacks != nullptr && mCallbacks->progress(source, target, percent)) return true;
    if (left <= ACE_Time_Value::zero) return false;
    const ACE_Time_Value step = left < slice ? left : slice;
    ACE_OS::sleep(step);
    left -= step;
  }
}

bool CFTPConnection::remoteSize(const RemoteName& name, uint64_t& size) {
  const ExchangeResult sized = exchange(mChannel->sendSize(name));
  return sized.isOk() && readSize(sized.text(), size);
}

uint64_t CFTPConnection::resumeOffset(const std::string& local, int flags, const host::RemoteInfo* info) const {
  uint64_t size = 0;
  if ((flags & host::kCopyResume) == 0 || !local_file::regularFileSize(local, size) || size == 0) return 0;
  // A local file as long as the listed one, or longer, is no part of it.
  const uint64_t listed = host::remoteInfoSize(info);
  if (listed != 0 && size >= listed) {
    getLog() << "CFTPConnection.GetFile: " << local << " is not shorter than the server's file; downloading it whole"
             << endLog;
    return 0;
  }
  // An offset counts bytes only in binary mode.
  if (!binaryTransfers()) {
    getLog() << "CFTPConnection.GetFile: " << local << " is not resumed in text mode; downloading it whole"
             << endLog;
    return 0;
  }
  return size;
}

int CFTPConnection::existingLocalFile(const std::string& local, const host::RemoteInfo* info) const {
  uint64_t size = 0;
  const uint64_t listed = host::remoteInfoSize(info);
  if (binaryTransfers() && local_file::regularFileSize(local, size) && size > 0 && size < listed)
    return host::kFileExistsResumeAllowed;
  return host::kFileExists;
}

void CFTPConnection::keepDownloadTime(const RemoteName& remote, const std::string& local,
                                      const host::RemoteInfo* info, uint64_t serverTime, bool askServerTime) {
  uint64_t time = recordTime(info);
  if (time == 0 || askServerTime) {
    // An MDTM this download read already stands; else ask, in the file's
    // directory, where the channel still is.
    uint64_t told = serverTime;
    if (told != 0 || remoteTime(remote, told)) time = told;
  }
  if (time == 0) return;
  if (!local_file::setModificationTime(local, time))
    getLog().log("CFTPConnection: the time of " + local + " could not be set");
}

bool CFTPConnection::remoteTime(const RemoteName& remote, uint64_t& time) {
  if (!mFeatures.has("MDTM") || !mChannel) return false;
  getLog().log("MDTM " + remote.leaf());
  const ExchangeResult mdtm = exchange(mChannel->simpleCommand("MDTM ", remote.leaf(), 213));
  return mdtm.isOk() && server_time::parse(mdtm.text(), time);
}

void CFTPConnection::reportConfirmed(const std::string& source, const std::string& target) {
  // The data channels stop at 99 %: only the server's confirmation makes a
  // transfer whole. The answer is not looked at: there is nothing left to stop.
  if (mCallbacks != nullptr) mCallbacks->progress(source, target, 100);
}
