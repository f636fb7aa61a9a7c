// One operation's hold on a session: the session stays the caller's (no
// keep-alive, no other operation) until the SessionUse is gone.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "plugin/SessionTable.h"

class SessionUse {
 public:
  // No session: the path named only a connection.
  SessionUse() = default;
  // Why the lock was not taken: this thread holds it already, or `giveUp`
  // ended the wait.
  struct NotTaken {
    SessionLock::Taken why;
  };
  // Takes the entry's `busy` lock as `as`, waiting while another thread
  // holds it; `giveUp` is asked as SessionLock::lock asks it (null: wait
  // for as long as it takes). Raises NotTaken. Released with the SessionUse.
  SessionUse(SessionEntryPtr entry, std::string remote,
             const std::function<bool(SessionLock::Holder)>& giveUp = nullptr,
             SessionLock::Holder as = SessionLock::Holder::kOperation)
      : mRemote(std::move(remote)) {
    const SessionLock::Taken taken = entry->busy.lock(as, giveUp, kPoll);
    if (taken != SessionLock::Taken::kTaken) throw NotTaken{taken};
    mEntry = std::move(entry);
    mOwnsLock = true;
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
    if (mOwnsLock && mOnRelease) mOnRelease(*mEntry);
    --mEntry->holders;
    mEntry->idleSince = steadyNanoseconds();
    if (mOwnsLock) mEntry->busy.unlock();
  }
  SessionUse(SessionUse&& other) noexcept
      : mEntry(std::move(other.mEntry)),
        mOwnsLock(other.mOwnsLock),
        mRemote(std::move(other.mRemote)),
        mOnRelease(std::move(other.mOnRelease)) {
    other.mOwnsLock = false;
  }

  // Runs at the end of the operation, on its thread, while the lock is
  // still held; must not throw.
  void onRelease(std::function<void(SessionEntry&)> step) { mOnRelease = std::move(step); }
  SessionUse& operator=(SessionUse&&) = delete;

  // How often a waiter is asked whether it gives up.
  static constexpr std::chrono::milliseconds kPoll{250};

  bool hasSession() const { return mEntry != nullptr; }
  FtpSession& session() const { return *mEntry->session; }
  // The remote path, without trailing "/"; "" for the connection itself.
  const std::string& remote() const { return mRemote; }

 private:
  SessionEntryPtr mEntry;
  bool mOwnsLock = false;
  std::string mRemote;
  std::function<void(SessionEntry&)> mOnRelease;
};
