// Copies within a server and copies or moves between two connections: FTP
// has no copy on the server, so the file goes through a local file of the
// plugin's own (download, then upload, each with the host's progress).
#include <atomic>
#include <filesystem>
#include <string>
#include <system_error>

#include "log/CTCLog.h"
#include "plugin/CMain.h"

namespace {

std::atomic<unsigned> gCopyCounter{0};

// A path in the system's temporary folder that nothing uses yet; the file
// there is removed when the copy ends, however it ends.
class TemporaryFile {
 public:
  TemporaryFile() {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    for (int attempt = 0; attempt < 100 && mPath.empty(); ++attempt) {
      const std::filesystem::path candidate =
          folder / ("kestrel-copy-" + std::to_string(gCopyCounter++) + "-" + std::to_string(attempt));
      if (!std::filesystem::exists(std::filesystem::symlink_status(candidate, error))) mPath = candidate.string();
    }
  }
  ~TemporaryFile() {
    std::error_code ignored;
    if (!mPath.empty()) std::filesystem::remove(mPath, ignored);
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  const std::string& path() const { return mPath; }

 private:
  std::string mPath;
};

}  // namespace

int CMain::copyThroughLocalFile(const std::string& oldPath, const std::string& newPath, bool move, bool overwrite,
                                const host::RemoteInfo* info) {
  const SessionUse source = checkConnection(oldPath, true);
  const SessionUse target = checkConnection(newPath, true);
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
  const int downloaded = source.session().GetFile(source.remote(), local.path(), 0, info);
  if (downloaded != host::kFileOk) return downloaded == host::kFileExists ? host::kFileWriteError : downloaded;
  const int uploaded = target.session().PutFile(target.remote(), local.path(), host::kCopyOverwrite);
  if (uploaded != host::kFileOk) return uploaded == host::kFileExists ? host::kFileWriteError : uploaded;
  if (!move) return host::kFileOk;
  // The source goes only now that its copy has arrived.
  if (!source.session().deleteFile(source.remote())) {
    logError("Moved " + oldPath + " to " + newPath + ", but the original could not be deleted");
    return host::kFileWriteError;
  }
  return host::kFileOk;
}
