// One operation's hold on a session: the session stays the caller's (no
// keep-alive, no other operation) until the SessionUse is gone.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "plugin/SessionTable.h"

class SessionUse {
 public:
  // No session: the path named only a connection.
  SessionUse() = default;
  // Adopts the entry's `busy` lock, which the caller has taken on this
  // thread (CMain::holdSession); released with the SessionUse.
  SessionUse(SessionEntryPtr entry, std::string remote)
      : mEntry(std::move(entry)), mOwnsLock(true), mRemote(std::move(remote)) {
    ++mEntry->holders;
  }
  // The same session for another path of the same operation (a copy within
  // one server): it takes no lock of its own, so `holder` must outlive it.
  static SessionUse alongside(const SessionUse& holder, std::string remote) {
    SessionUse use;
    use.mEntry = holder.mEntry;
    use.mRemote = std::move(remote);
    if (use.mEntry) ++use.mEntry->holders;
    return use;
  }
  // The session's idle time starts when its operation ends.
  ~SessionUse() {
    if (!mEntry) return;
    --mEntry->holders;
    mEntry->idleSince = steadyNanoseconds();
    if (mOwnsLock) mEntry->busy.unlock();
  }
  SessionUse(SessionUse&& other) noexcept
      : mEntry(std::move(other.mEntry)), mOwnsLock(other.mOwnsLock), mRemote(std::move(other.mRemote)) {
    other.mOwnsLock = false;
  }
  SessionUse& operator=(SessionUse&&) = delete;

  bool hasSession() const { return mEntry != nullptr; }
  FtpSession& session() const { return *mEntry->session; }
  // The remote path, without trailing "/"; "" for the connection itself.
  const std::string& remote() const { return mRemote; }

 private:
  SessionEntryPtr mEntry;
  bool mOwnsLock = false;
  std::string mRemote;
};
