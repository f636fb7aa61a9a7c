// Uploads: a new file under its final name, an existing plain file replaced
// only by a checked new one beside it, a resume or a continuation checked
// against the server's size once the server has confirmed it.
#include <cstdio>
#include <fstream>
#include <string>

#include "base/DirEntry.h"
#include "ftp/CFTPConnection.h"
#include "ftp/error_report.h"
#include "ftp/file_facts.h"
#include "ftp/host_file_result.h"
#include "ftp/server_time.h"
#include "log/CLog.h"
#include "platform/local_file.h"
#include "platform/local_file_names.h"
#include "transfer/UploadSource.h"
#include "wire/ftp_limits.h"

using error_report::reportError;

namespace {

bool localFileReadable(const std::string& path) {
  std::FILE* file = local_file::openForRead(path);
  if (file == nullptr) return false;
  std::fclose(file);
  return true;
}

bool isPlainFile(const DirEntry& entry) {
  return entry.mAttributes != host::kAttrDirectory && (entry.mMode & 0170000) != 0120000 && entry.mLinkTarget.empty();
}

}  // namespace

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
  // However the upload ends (a failed reconnect raises), the name may no
  // longer hold what the folder's listing showed.
  struct Touched {
    CFTPConnection& session;
    const std::string& path;
    ~Touched() { session.touchedPath(path); }
  } touched{*this, remote};
  const uint64_t offset = uploadOffset(name, local, flags);
  int result = host::kFileWriteError;
  if (offset > 0) {
    result = uploadInPlace(name, local, offset, false);
  } else if ((flags & (host::kCopyOverwrite | host::kCopyResume)) == 0) {
    // Without either flag the dispatcher has found no file there.
    result = uploadInPlace(name, local, 0, true);
  } else {
    const ListedTarget listed = listTarget(name);
    switch (listed.kind) {
      case ListedTarget::Kind::kMissing: result = uploadInPlace(name, local, 0, true); break;
      case ListedTarget::Kind::kPlainFile: result = uploadBeside(name, local, listed); break;
      case ListedTarget::Kind::kOther:
        getLog().log("CFTPConnection.PutFile: " + name.leaf() +
                     " is no plain file on the server (a link, say); it is written over in place");
        result = uploadInPlace(name, local, 0, false);
        break;
      case ListedTarget::Kind::kUnknown:
        getLog().log("CFTPConnection.PutFile: the server's listing does not tell what " + name.leaf() +
                     " is; it is written over in place");
        // A listing that failed may have taken the connection with it.
        ensureConnected(true);
        if (!changeToParent(name)) return host::kFileWriteError;
        result = uploadInPlace(name, local, 0, false);
        break;
    }
  }
  if (result == host::kFileOk) keepUploadTime(name.leaf(), local);
  return result;
}

CFTPConnection::ListedTarget CFTPConnection::listTarget(RemoteName& name) {
  using Kind = ListedTarget::Kind;
  ListedTarget listed;
  // The folder's listing, as the host sees it: MLST of a link tells a file
  // on some servers (proftpd).
  // A listing of this operation serves every file of it.
  DirEntry entry;
  OperationListing::Answer kept = keptEntry(name, entry);
  if (kept == OperationListing::Answer::kNotKept) {
    DirEntryList entries;
    if (!listAndKeep(entries)) return listed;
    kept = OperationListing::Answer::kMissing;
    for (const DirEntry& listedEntry : entries) {
      if (listedEntry.mName != name.leaf()) continue;
      entry = listedEntry;
      kept = OperationListing::Answer::kListed;
      break;
    }
  }
  listed.kind = Kind::kMissing;
  const bool machineListing = mFeatures.has("MLST") && !mMachineListingFailed;
  if (kept == OperationListing::Answer::kListed) {
    listed.kind = isPlainFile(entry) ? Kind::kPlainFile : Kind::kOther;
    listed.mode = entry.mMode & 07777;
    listed.modeKnown = entry.mHasMode && !machineListing;
  }
  // A machine listing's mode without UNIX.mode is made up from "perm";
  // the file's own facts tell whether the server gave it.
  if (listed.kind == Kind::kPlainFile && machineListing) {
    const ExchangeResult facts = exchange(mChannel->sendFileFacts(name));
    FileFacts read;
    if (facts.isOk() && readFileFacts(facts.lines(), read) && read.modeGiven && isPlainFile(read.entry)) {
      listed.mode = read.entry.mMode & 07777;
      listed.modeKnown = true;
    }
  }
  return listed;
}

int CFTPConnection::uploadInPlace(RemoteName& name, const std::string& local, uint64_t offset, bool newFile) {
  bool stored = false;
  const int result = uploadAttempts(name, local, offset, stored);
  if (result == host::kFileOk) return result;
  const std::string& leaf = name.leaf();
  if (result == host::kFileUserAbort) {
    // Nothing of the user's was there before: what the upload left goes.
    if (newFile && removeLeftOver(name)) {
      getLog().log("CFTPConnection: the cancelled upload's " + leaf + " was removed from the server");
      return result;
    }
    if (stored || !newFile)
      reportError("CFTPConnection: the upload of " + leaf + " was cancelled; the server may keep a partial file " +
                  leaf);
    return result;
  }
  if (stored)
    reportError("CFTPConnection: the upload of " + leaf + " failed; the server keeps " + leaf +
                " as a partial file, not the whole of " + local);
  return result;
}

int CFTPConnection::uploadBeside(RemoteName& name, const std::string& local, const ListedTarget& listed) {
  const std::string& leaf = name.leaf();
  if (mRenameRefused) {
    getLog().log("CFTPConnection: the server renames no files; " + leaf + " is written over in place");
    return uploadInPlace(name, local, 0, false);
  }
  RemoteName beside;
  const std::string folder = name.directory().empty() ? std::string() : name.directory() + "/";
  if (!checkedName("STOR", folder + local_file::newNameBeside(leaf), beside) || !changeToParent(beside))
    return host::kFileWriteError;
  bool stored = false;
  const int result = uploadAttempts(beside, local, 0, stored);
  if (result != host::kFileOk) {
    if (removeLeftOver(beside))
      getLog().log("CFTPConnection: the new " + beside.leaf() + " was removed; " + leaf + " stays as it was");
    else if (stored)
      reportError("CFTPConnection: the upload over " + leaf + " did not end whole; " + leaf +
                  " stays as it was, and the server may keep the partial new file " + beside.leaf());
    return result;
  }
  const CommandChannel::Renamed renamed =
      mChannel->rename(joinPath(basePath(), beside.path()), joinPath(basePath(), name.path()));
  mLastResult = renamed.result;
  if (renamed.step == CommandChannel::RenameResult::kRenamed) {
    if (listed.modeKnown) restoreMode(name, listed.mode);
    return host::kFileOk;
  }
  const int code = renamed.result.code();
  if (renamed.step == CommandChannel::RenameResult::kSourceRefused && (code == 500 || code == 502) &&
      mChannel->isConnected()) {
    mRenameRefused = true;
    getLog().log("CFTPConnection: the server renames no files (RNFR answered " + std::to_string(code) + "); " +
                 leaf + " is written over in place");
    removeLeftOver(beside);
    return uploadInPlace(name, local, 0, false);
  }
  reportError("CFTPConnection: the server did not put the uploaded file in place of " + leaf + " (" +
              renamed.result.toString() + "); both stay on the server, the new one as " + beside.leaf());
  return host::kFileWriteError;
}

bool CFTPConnection::removeLeftOver(RemoteName& name) {
  // After a cancel or a failure: no new login only for this.
  if (!mChannel || !mChannel->isConnected()) return false;
  // The operation's result stays the upload's.
  const ExchangeResult upload = mLastResult;
  const bool removed = changeToParent(name) && exchange(mChannel->deleteFile(name)).isOk();
  mLastResult = upload;
  return removed;
}

void CFTPConnection::restoreMode(const RemoteName& name, uint32_t mode) {
  if (mChmodRefused) return;
  char octal[8];
  std::snprintf(octal, sizeof octal, "%03o", static_cast<unsigned>(mode));
  const ExchangeResult chmod = exchange(mChannel->site("CHMOD " + std::string(octal) + " " +
                                                       joinPath(basePath(), name.path())));
  if (chmod.isOk() || !mChannel->isConnected()) return;
  const int code = chmod.code();
  // A server without the command is not asked again in this session.
  if (code == 500 || code == 502 || code == 504) mChmodRefused = true;
  getLog().log("CFTPConnection: the server did not give " + name.leaf() + " its mode " + octal + " again (" +
               chmod.toString() + ")");
}

int CFTPConnection::uploadAttempts(RemoteName& name, const std::string& local, uint64_t offset, bool& stored) {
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
    stored = stored || sent.transfer().began;
    if (result == host::kFileOk) {
      // Resumed, continued or appended: bytes of two transfers make the file.
      const bool joined = offset > 0 || attempt > 0 || sent.transfer().restRefused;
      if (!uploadArrivedWhole(name, local, joined)) return host::kFileWriteError;
      reportConfirmed(local, leaf);
      return result;
    }
    if (!binaryTransfers() || attempt >= ftp_limits::transferRetries() || !brokeOff(result, sent)) return result;
    int next = attempt + 1;
    if (!prepareRetry(next, "upload of " + leaf, local, leaf, offset, localSize, result)) return result;
    attempt = next - 1;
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

bool CFTPConnection::uploadArrivedWhole(const RemoteName& name, const std::string& local, bool joined) {
  // Line ends change on the way in text mode: no size says anything then.
  uint64_t localSize = 0;
  if (!binaryTransfers() || !local_file::regularFileSize(local, localSize)) return true;
  uint64_t size = 0;
  // A resume measured the server's file with SIZE already, whatever FEAT said.
  bool known = (joined || mFeatures.has("SIZE")) && remoteSize(name, size);
  if (!known && joined && mFeatures.has("MLST")) known = factSize(name, size);
  if (!known) {
    if (joined)
      getLog().log("CFTPConnection: the server tells neither SIZE nor MLST of " + name.leaf() +
                   "; whether the continued upload is whole cannot be checked");
    return true;
  }
  if (size == localSize) return true;
  reportError("CFTPConnection: the upload of " + name.leaf() + " failed: the server holds " + std::to_string(size) +
              " bytes of it, " + local + " has " + std::to_string(localSize));
  return false;
}

bool CFTPConnection::factSize(const RemoteName& name, uint64_t& size) {
  const ExchangeResult facts = exchange(mChannel->sendFileFacts(name));
  FileFacts read;
  if (!facts.isOk() || !readFileFacts(facts.lines(), read) || !read.sizeGiven) return false;
  size = read.entry.mSize;
  return true;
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
