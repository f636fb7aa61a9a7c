// Downloads and uploads: resuming what the host asks to resume, continuing
// a transfer that broke off on the way, and keeping the files' times.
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
#include "platform/local_file.h"
#include "transfer/DownloadTarget.h"
#include "transfer/UploadSource.h"

using error_report::reportError;

namespace {

bool localFileReadable(const std::string& path) {
  std::FILE* file = local_file::openForRead(path);
  if (file == nullptr) return false;
  std::fclose(file);
  return true;
}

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

}  // namespace

int CFTPConnection::GetFile(const std::string& remote, const std::string& local, int flags,
                            const host::RemoteInfo* info) {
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
  const int result = downloadAttempts(name, target, info, offset);
  if (result == host::kFileOk) keepDownloadTime(name, local, info);
  return result;
}

int CFTPConnection::downloadAttempts(RemoteName& name, DownloadTarget& target, const host::RemoteInfo* info,
                                     uint64_t offset) {
  const uint64_t listed = host::remoteInfoSize(info);
  const std::string& leaf = name.leaf();
  for (int attempt = 0;; ++attempt) {
    // A refused CWD means the folder is not there; a lost connection is a
    // read error, never "not found".
    if (!changeToParent(name))
      return attempt == 0 && mChannel->isConnected() ? host::kFileNotFound : host::kFileReadError;
    uint64_t size = 0;
    // The new session's word on the size, for a continuation: what must
    // have arrived in the end.
    if (attempt > 0 && remoteSize(name, size)) {
      if (offset > size) {
        reportError("CFTPConnection: the download of " + leaf + " cannot be continued: the server's file is now " +
                    std::to_string(size) + " bytes, fewer than have arrived");
        return host::kFileReadError;
      }
      target.expectSize(size);
    }
    const ExchangeResult got = exchange(mChannel->startGet(name, target, info, offset));
    int result = hostFileResult(TransferKind::download, got);
    if (result == host::kFileOk && target.settling() && !settledBySize(name, target)) result = host::kFileReadError;
    if (result == host::kFileOk) {
      reportConfirmed(leaf, target.path());
      return result;
    }
    if (got.transfer().restRefused) {
      if (attempt > 0) return host::kFileReadError;
      // The host asked to resume; "exists" lets it offer to overwrite.
      reportError("CFTPConnection: the server does not resume downloads (REST refused); " + target.path() +
                  " was left as it was and may be overwritten instead");
      return host::kFileExists;
    }
    if (!binaryTransfers() || attempt >= ftp_limits::transferRetries() || !brokeOff(result, got)) return result;
    if (!target.continueAfterFailure(offset)) {
      reportError("CFTPConnection: the download of " + leaf + " cannot be continued: " + target.path() +
                  " cannot be opened again");
      return host::kFileWriteError;
    }
    if (!prepareRetry(attempt + 1, "download of " + leaf, leaf, target.path(), offset, listed, result)) return result;
  }
}

bool CFTPConnection::settledBySize(const RemoteName& name, DownloadTarget& target) {
  uint64_t size = 0;
  const bool known = remoteSize(name, size);
  const LocalFileOutcome settled = target.settle(known, size);
  if (settled.state == LocalFileOutcome::State::kComplete) return true;
  reportError("CFTPConnection: the download of " + name.leaf() + " failed: " + target.outcome().failure);
  return false;
}

int CFTPConnection::PutFile(const std::string& remote, const std::string& local, int flags) {
  getLog() << "CFTPConnection.PutFile:'" << local << "' -> '" << remote << "'" << endDebug;
  RemoteName name;
  if (!checkedName("STOR", remote, name)) return host::kFileWriteError;
  if (!localFileReadable(local)) {
    reportError("CFTPConnection.PutFile: cannot read the local file " + local);
    return host::kFileReadError;
  }
  ensureConnected(true);
  if (!changeToParent(name)) return host::kFileWriteError;
  const int result = uploadAttempts(name, local, uploadOffset(name, local, flags));
  if (result == host::kFileOk) keepUploadTime(name.leaf(), local);
  return result;
}

int CFTPConnection::uploadAttempts(RemoteName& name, const std::string& local, uint64_t offset) {
  uint64_t localSize = 0;
  local_file::regularFileSize(local, localSize);
  const std::string& leaf = name.leaf();
  for (int attempt = 0;; ++attempt) {
    // The first attempt's directory is the caller's.
    if (attempt > 0) {
      if (!changeToParent(name)) return host::kFileWriteError;
      // Where the server's copy ends is where the upload goes on; where
      // that is unknown (or makes no sense) the file goes again whole,
      // which "STOR" without "REST" replaces.
      if (!remoteSize(name, offset) || offset > localSize) {
        getLog().log("CFTPConnection: the server does not tell how much of " + leaf + " arrived; sending it whole");
        offset = 0;
      }
    }
    ExchangeResult sent;
    int result = uploadOnce(name, local, offset, sent);
    if (result == host::kFileOk) {
      reportConfirmed(local, leaf);
      return result;
    }
    if (!binaryTransfers() || attempt >= ftp_limits::transferRetries() || !brokeOff(result, sent)) return result;
    if (!prepareRetry(attempt + 1, "upload of " + leaf, local, leaf, offset, localSize, result)) return result;
  }
}

int CFTPConnection::uploadOnce(const RemoteName& name, const std::string& local, uint64_t offset,
                               ExchangeResult& sent) {
  UploadSource source(local);
  if (!source.open() || (offset > 0 && !source.skipTo(offset))) {
    reportError("CFTPConnection: cannot read the local file " + local);
    sent = ExchangeResult::localFile();
    return host::kFileReadError;
  }
  sent = exchange(mChannel->startPut(name, source, offset));
  return hostFileResult(TransferKind::upload, sent);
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

bool CFTPConnection::prepareRetry(int attempt, const std::string& what, const std::string& source,
                                  const std::string& target, uint64_t safeBytes, uint64_t total, int& result) {
  // Without REST only a transfer that had nothing yet can start again.
  if (safeBytes > 0 && !mFeatures.empty() && !mFeatures.has("REST")) {
    getLog().log("CFTPConnection: the " + what + " broke off and the server does not continue transfers");
    return false;
  }
  getLog().log("CFTPConnection: the " + what + " broke off after " + std::to_string(safeBytes) +
               " bytes; continuing (attempt " + std::to_string(attempt) + " of " +
               std::to_string(ftp_limits::transferRetries()) + ")");
  const ACE_Time_Value pause = ftp_limits::retryPause(attempt);
  if (pause > ACE_Time_Value::zero) ACE_OS::sleep(pause);
  if (mCallbacks != nullptr && mCallbacks->progress(source, target, sharePercent(safeBytes, total))) {
    getLog().log("CFTPConnection: the " + what + " was cancelled by the user");
    result = host::kFileUserAbort;
    return false;
  }
  try {
    ensureConnected(true);
  } catch (const ConnectFailed& failed) {
    // The user cancelled the password prompt of the new login.
    if (failed.userCancelled()) {
      getLog().log("CFTPConnection: the " + what + " was cancelled by the user");
      result = host::kFileUserAbort;
      return false;
    }
    reportError("CFTPConnection: the " + what + " cannot be continued: the server cannot be reached again");
    return false;
  }
  return true;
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

uint64_t CFTPConnection::uploadOffset(const RemoteName& name, const std::string& local, int flags) {
  if ((flags & host::kCopyResume) == 0) return 0;
  uint64_t localSize = 0;
  uint64_t remote = 0;
  if (!binaryTransfers()) {
    getLog().log("CFTPConnection.PutFile: " + local + " is not resumed in text mode; uploading it whole");
    return 0;
  }
  if (!local_file::regularFileSize(local, localSize) || !remoteSize(name, remote) || remote == 0) return 0;
  if (remote >= localSize) {
    getLog().log("CFTPConnection.PutFile: the server's " + name.leaf() + " is not shorter than " + local +
                 "; uploading it whole");
    return 0;
  }
  return remote;
}

bool CFTPConnection::uploadResumable(const std::string& remote, const std::string& local) {
  uint64_t localSize = 0;
  if (!binaryTransfers() || !local_file::regularFileSize(local, localSize)) return false;
  RemoteName name;
  if (!checkedName("SIZE", remote, name)) return false;
  ensureConnected();
  uint64_t size = 0;
  return changeToParent(name) && remoteSize(name, size) && size > 0 && size < localSize;
}

int CFTPConnection::existingLocalFile(const std::string& local, const host::RemoteInfo* info) const {
  uint64_t size = 0;
  const uint64_t listed = host::remoteInfoSize(info);
  if (binaryTransfers() && local_file::regularFileSize(local, size) && size > 0 && size < listed)
    return host::kFileExistsResumeAllowed;
  return host::kFileExists;
}

void CFTPConnection::keepDownloadTime(const RemoteName& remote, const std::string& local,
                                      const host::RemoteInfo* info) {
  uint64_t time = 0;
  if (info != nullptr)
    time = (static_cast<uint64_t>(info->LastWriteTime.dwHighDateTime) << 32) | info->LastWriteTime.dwLowDateTime;
  if (time == 0 || time == host::kNoTime) {
    time = 0;
    const std::string& name = remote.leaf();
    if (!mFeatures.has("MDTM") || !mChannel) return;
    // The channel is still in the file's directory.
    getLog().log("MDTM " + name);
    const ExchangeResult mdtm = exchange(mChannel->simpleCommand("MDTM ", name, 213));
    if (!mdtm.isOk() || !server_time::parse(mdtm.text(), time)) return;
  }
  if (!local_file::setModificationTime(local, time))
    getLog().log("CFTPConnection: the time of " + local + " could not be set");
}

void CFTPConnection::keepUploadTime(const std::string& name, const std::string& local) {
  if (!mFeatures.has("MFMT") || !mChannel) return;
  uint64_t time = 0;
  if (!local_file::modificationTime(local, time)) return;
  const std::string text = server_time::format(time);
  if (text.empty()) return;
  getLog().log("MFMT " + text + " " + name);
  const ExchangeResult mfmt = exchange(mChannel->simpleCommand("MFMT ", text + " " + name, 213));
  if (!mfmt.isOk() && mChannel->isConnected())
    getLog().log("CFTPConnection: the server did not set the time of " + name + " (" + std::to_string(mfmt.code()) +
                 " " + mfmt.text() + ")");
}

void CFTPConnection::reportConfirmed(const std::string& source, const std::string& target) {
  // The data channels stop at 99 %: only the server's confirmation makes a
  // transfer whole. The answer is not looked at: there is nothing left to stop.
  if (mCallbacks != nullptr) mCallbacks->progress(source, target, 100);
}
