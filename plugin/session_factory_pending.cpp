// TEMPORARY: stands in for realSessionFactory() until ftp/ provides the real
// CFTPConnection. Every connect fails with a clear line, so the plugin loads
// and lists its root but cannot reach a server yet. Compiles to nothing once
// ftp/CFTPConnection.h exists; delete this file then.
#if !__has_include("ftp/CFTPConnection.h")

#include "ftp/FtpSession.h"
#include "log/CLog.h"

namespace {

class PendingSession : public FtpSession {
 public:
  int connect() override {
    getLog().log("FTP support not built");
    return -1;
  }
  int disconnect() override { return 0; }
  int getDirectoryList(const std::string&, DirEntryList&) override { return -1; }
  int GetFile(const std::string&, const std::string&, int, const host::RemoteInfo*) override {
    return host::kFileReadError;
  }
  int PutFile(const std::string&, const std::string&, int) override { return host::kFileWriteError; }
  bool makeDirectory(const std::string&) override { return false; }
  bool removeDirectory(const std::string&) override { return false; }
  bool deleteFile(const std::string&) override { return false; }
  int renameFile(const std::string&, const std::string&) override { return host::kFileWriteError; }
  bool site(const std::string&, const std::string&) override { return false; }
  void setTransferType(const std::string&) override {}
  Existence fileExists(const std::string&) override { return Existence::kUnknown; }
  bool hasRootOverride() const override { return false; }
  void setRootOverride(const std::string&) override {}
  void clearRootOverride() override {}
};

}  // namespace

FtpSessionFactory realSessionFactory() {
  return [](CTCCallbacks*, CConnectionMetadata*) -> std::unique_ptr<FtpSession> {
    return std::make_unique<PendingSession>();
  };
}

#endif
