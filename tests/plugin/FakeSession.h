// A scripted FtpSession: what the "server" answers is set by the test, what
// the dispatcher asked is recorded.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "connections/CConnectionMetadata.h"
#include "ftp/FtpSession.h"

// One plain struct holds both the script and the log, and the sessions reach it by reference, so a
// test can change an answer between two calls and still read the counters after a session is gone.
// The factory notes the connection's name and builds a session over that same struct; several
// connections therefore share one script and one call list. Entries in the list end in the
// connection's name, which tells the sessions apart. The struct must outlive the sessions and the
// factory made from it.
struct FakeServer {
  // Answers.
  int connectResult = 0;
  // What lastResult() reports (the dispatcher names it in its error lines).
  ExchangeResult lastResult;
  // Counts only when negative: getDirectoryList then returns -1 before it looks at directories.
  // For other values the result follows from whether the list has entries.
  int listingResult = 1;
  std::map<std::string, DirEntryList> directories;  // remote path -> entries
  std::set<std::string> existingFiles;
  // The answer of fileExists for a path that is not in existingFiles, so a test can script more
  // than a plain "missing".
  FtpSession::Existence unknownExistence = FtpSession::Existence::kMissing;
  int renameResult = 0;
  int transferResult = 0;
  // An upload's own answer where it differs from a download's; -1: transferResult.
  int putResult = -1;
  // Runs with the local path of every download, as a real one writes there.
  std::function<void(const std::string& local)> duringGet;
  bool commandResult = true;
  // Where resolveDirectory of a remote path leads; other paths give unresolvedLink.
  std::map<std::string, std::pair<FtpSession::DirectoryTarget, std::string>> linkTargets;
  FtpSession::DirectoryTarget unresolvedLink = FtpSession::DirectoryTarget::kNotADirectory;

  // What happened.
  std::vector<std::string> sessionsCreatedFor;  // connection names
  // Entries end in " @" and the connection's name, as in "mkdir new @A".
  std::vector<std::string> calls;               // "connect A", "list A dir", ...
  int disconnects = 0;
  int abandons = 0;
  int sessionsDestroyed = 0;
  std::string transferType;
  std::vector<uint64_t> operations;  // what each use of a session was told

  // Compares the whole entry, so the argument needs the " @A" ending too.
  bool called(const std::string& call) const {
    for (const auto& c : calls)
      if (c == call) return true;
    return false;
  }
  // Matches the start of an entry, so "rename" counts every rename whatever its paths and
  // connection. An entry shorter than the prefix does not match.
  size_t countCalls(const std::string& prefix) const {
    size_t n = 0;
    for (const auto& c : calls)
      if (c.compare(0, prefix.size(), prefix) == 0) ++n;
    return n;
  }
};

// Turns each request into a line in the server's log and an answer from its script. Its own state
// is the name it logs under and the root override flag; even the destructor writes to the
// FakeServer.
class FakeSession : public FtpSession {
 public:
  FakeSession(FakeServer& server, CConnectionMetadata* record) : mServer(server), mName(record->getSession()) {}
  ~FakeSession() override { ++mServer.sessionsDestroyed; }

  int connect() override {
    record("connect");
    return mServer.connectResult;
  }
  // Counted apart from disconnect(), so a test can tell a session dropped without a goodbye from
  // one closed in order.
  void abandon() override {
    ++mServer.abandons;
    record("abandon");
  }
  int disconnect() override {
    ++mServer.disconnects;
    record("disconnect");
    return 0;
  }
  // Adds to the caller's list without clearing it, and the result depends on the whole list. A
  // path with no script is an empty directory (0), not a failure.
  int getDirectoryList(const std::string& path, DirEntryList& list) override {
    record("list " + path);
    if (mServer.listingResult < 0) return -1;
    const auto found = mServer.directories.find(path);
    if (found != mServer.directories.end()) list.insert(list.end(), found->second.begin(), found->second.end());
    return list.empty() ? 0 : 1;
  }
  // The hook runs before the result is returned and also when that result is a failure, so a test
  // can leave half a download behind.
  int GetFile(const std::string& remote, const std::string& local, int flags, const host::RemoteInfo*, bool) override {
    record("get " + remote + " " + local + " " + std::to_string(flags));
    if (mServer.duringGet) mServer.duringGet(local);
    return mServer.transferResult;
  }
  int PutFile(const std::string& remote, const std::string& local, int flags) override {
    record("put " + remote + " " + local + " " + std::to_string(flags));
    return mServer.putResult >= 0 ? mServer.putResult : mServer.transferResult;
  }
  bool makeDirectory(const std::string& path) override { return command("mkdir " + path); }
  bool removeDirectory(const std::string& path) override { return command("rmdir " + path); }
  bool deleteFile(const std::string& path) override { return command("delete " + path); }
  int renameFile(const std::string& from, const std::string& to) override {
    record("rename " + from + " " + to);
    return mServer.renameResult;
  }
  bool site(const std::string& commandText, const std::string& path) override {
    return command("site " + commandText + " " + path);
  }
  void setTransferType(const std::string& type) override {
    mServer.transferType = type;
    record("type " + type);
  }
  bool quote(const std::string& commandText) override { return command("quote " + commandText); }
  // Leaves resolved untouched when the path has no scripted target.
  DirectoryTarget resolveDirectory(const std::string& path, std::string& resolved) override {
    record("resolve " + path);
    const auto found = mServer.linkTargets.find(path);
    if (found == mServer.linkTargets.end()) return mServer.unresolvedLink;
    resolved = found->second.second;
    return found->second.first;
  }
  Existence fileExists(const std::string& path) override {
    record("exists " + path);
    if (mServer.existingFiles.count(path)) return Existence::kExists;
    return mServer.unknownExistence;
  }
  void setOperation(uint64_t operation) override { mServer.operations.push_back(operation); }
  const ExchangeResult& lastResult() const override { return mServer.lastResult; }
  bool hasRootOverride() const override { return mRootOverride; }
  // The path goes into the log only; what the session keeps is the flag that hasRootOverride()
  // reports.
  void setRootOverride(const std::string& path) override {
    mRootOverride = true;
    record("override " + path);
  }
  void clearRootOverride() override {
    mRootOverride = false;
    record("clear override");
  }

 private:
  void record(const std::string& call) { mServer.calls.push_back(call + " @" + mName); }
  bool command(const std::string& call) {
    record(call);
    return mServer.commandResult;
  }

  FakeServer& mServer;
  std::string mName;
  bool mRootOverride = false;
};

// The name is noted before connect() runs, so sessionsCreatedFor also counts sessions whose
// connect then fails.
inline FtpSessionFactory fakeSessionFactory(FakeServer& server) {
  return [&server](CTCCallbacks*, CConnectionMetadata* record) -> std::unique_ptr<FtpSession> {
    server.sessionsCreatedFor.push_back(record->getSession());
    return std::make_unique<FakeSession>(server, record);
  };
}
