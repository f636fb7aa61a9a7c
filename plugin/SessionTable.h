// The dispatcher's open sessions, under a lock of their own that is held
// only to look an entry up, add or remove it.
//
// Browsing sessions serve the thread that called FsInit: one per connection,
// kept between operations, at most kMaxBrowsingSessions; one more closes the
// one unused longest. Background sessions serve the operations the host runs
// on a worker thread: one per connection and worker thread, each with its
// own control connection, so that browsing the same connection goes on
// meanwhile; they end with the worker's operation, or with the thread. A
// worker thread is known by its thread_end::threadNumber(), never by its
// id, which a later thread may get again.
//
// An operation holds its entry's `busy` lock while it uses the session; the
// keep-alive takes a browsing entry only when nobody holds it. On a server
// that takes one login per client a worker's operation may run on the
// browsing entry too (CMain::borrowBrowsingSession).
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "connections/CConnectionMetadata.h"
#include "ftp/FtpSession.h"
#include "plugin/SessionLock.h"

struct SessionEntry {
  std::string name;  // the connection's
  std::unique_ptr<FtpSession> session;
  // Held to destroy `session`, and by another thread while it ends the
  // session's running operation (endOperation below): never across an
  // exchange with the server.
  std::mutex sessionLock;
  std::string settings;  // what the session logged in with, to tell when its record changed
  bool keepAlive = true;  // the connection's choice; false: no keep-alive command, only the goodbye
  // The session's own copy of its record: the main thread may edit or read
  // the connection files again while the session runs, also on a worker.
  std::unique_ptr<CConnectionMetadata> ownRecord;
  SessionLock busy;
  std::atomic<int> holders{0};               // SessionUse objects on it: never closed for room
  std::atomic<uint64_t> lastUse{0};          // order of use, for closing the one unused longest
  std::atomic<int64_t> idleSince{0};         // steady clock, nanoseconds: end of the last operation
  // The keep-alive's own, under `busy`: when it last sent a command or said
  // goodbye, and which command is next.
  int64_t lastKeepAlive = 0;
  int64_t quitAt = 0;
  int keepAliveTurn = 0;
};
using SessionEntryPtr = std::shared_ptr<SessionEntry>;

// From any thread: the operation running on the entry's session ends at
// once as a broken one (FtpSession::endFromOutside); does nothing without
// a session.
void endOperation(SessionEntry& entry, EndReason why);
// Destroys the entry's session, which must be no operation's any more.
void destroySession(SessionEntry& entry);

class SessionTable {
 public:
  static constexpr size_t kMaxBrowsingSessions = 8;

  SessionEntryPtr browsing(const std::string& name) const;
  // Adds the entry (marked as used now) and returns the entries that no
  // longer fit, for the caller to close outside the table's lock.
  std::vector<SessionEntryPtr> addBrowsing(SessionEntryPtr entry);
  SessionEntryPtr removeBrowsing(const std::string& name);
  std::vector<SessionEntryPtr> browsingSessions() const;
  size_t browsingCount() const;

  SessionEntryPtr background(uint64_t thread, const std::string& name) const;
  void addBackground(uint64_t thread, SessionEntryPtr entry);
  // The background sessions of one thread.
  std::vector<SessionEntryPtr> backgroundSessionsOf(uint64_t thread) const;
  // Removes and returns every background entry of the thread.
  std::vector<SessionEntryPtr> takeBackground(uint64_t thread);
  std::vector<SessionEntryPtr> backgroundSessions() const;

  // Removes and returns every entry of either kind.
  std::vector<SessionEntryPtr> takeAll();

  // Marks the entry as used now.
  void touch(SessionEntry& entry);

 private:
  mutable std::mutex mLock;
  std::vector<SessionEntryPtr> mBrowsing;
  std::map<std::pair<uint64_t, std::string>, SessionEntryPtr> mBackground;
  std::atomic<uint64_t> mUseCounter{0};
};

// Nanoseconds on the steady clock, as SessionEntry::idleSince holds them.
int64_t steadyNanoseconds();
