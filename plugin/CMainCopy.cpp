// Copies within a server and copies or moves between two connections: FTP
// has no copy on the server, so the file goes through a local file of the
// plugin's own (download, then upload, each with the host's progress).
#include <string>

#include "log/CTCLog.h"
#include "platform/local_file.h"
#include "platform/private_folder.h"
#include "plugin/CMain.h"

namespace {

// The local file a copy passes through, in a folder only this user can
// open: a file from the server may be private, and the temporary folder is
// shared with every user of the machine. The folder goes when the copy ends,
// however it ends, with anything a download left in it.
class TemporaryFile {
 public:
  TemporaryFile() : mFolder(private_folder::create("kestrel-copy-")) {
    if (!mFolder.empty()) mPath = mFolder + "/copy";
  }
  ~TemporaryFile() { private_folder::remove(mFolder); }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  const std::string& path() const { return mPath; }

 private:
  std::string mFolder;
  std::string mPath;
};

}  // namespace

int CMain::copyThroughLocalFile(const std::string& oldPath, const std::string& newPath, bool move, bool overwrite,
                                const host::RemoteInfo* info) {
  const SessionUse source = checkConnection(oldPath, true);
  // Within one server both paths are on the session the source holds.
  const SessionUse target = sameConnection(oldPath, newPath)
                                ? SessionUse::alongside(source, remotePathOf(newPath))
                                : checkConnection(newPath, true);
  if (source.remote().empty() || target.remote().empty()) {
    getLog().log("A connection itself cannot be copied here");
    return host::kFileNotSupported;
  }
  if (!overwrite && target.session().fileExists(target.remote()) == FtpSession::Existence::kExists)
    return host::kFileExists;

  TemporaryFile local;
  if (local.path().empty()) {
    logError("Cannot copy " + oldPath + ": no temporary file could be made");
    return host::kFileWriteError;
  }
  getLog() << "Copying " << oldPath << " to " << newPath << " through " << local.path() << endLog;
  // The copy keeps the source's time: the local file gets it, and it is
  // passed on where the server can set a time.
  const int downloaded = download(source.session(), oldPath, source.remote(), local.path(), 0, info);
  if (downloaded != host::kFileOk) return downloaded == host::kFileExists ? host::kFileWriteError : downloaded;
  const int uploaded = target.session().PutFile(target.remote(), local.path(), host::kCopyOverwrite);
  if (uploaded != host::kFileOk) return uploaded == host::kFileExists ? host::kFileWriteError : uploaded;
  // The upload sets the time only with MFMT; a server that takes "MDTM time
  // file" gets it here.
  uint64_t sourceTime = 0;
  if (local_file::modificationTime(local.path(), sourceTime))
    target.session().setModificationTime(target.remote(), sourceTime);
  if (!move) return host::kFileOk;
  // The source goes only now that its copy has arrived.
  if (!source.session().deleteFile(source.remote())) {
    logError("Moved " + oldPath + " to " + newPath + ", but the original could not be deleted");
    return host::kFileWriteError;
  }
  return host::kFileOk;
}
