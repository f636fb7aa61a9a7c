// One operation's hold on a session: the session stays the caller's (no
// keep-alive, no other operation) until the SessionUse is gone.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "plugin/SessionTable.h"

class SessionUse {
 public:
  // No session: the path named only a connection.
  SessionUse() = default;
  // Takes the entry's lock, waiting for a keep-alive exchange to end.
  SessionUse(SessionEntryPtr entry, std::string remote)
      : mEntry(std::move(entry)), mHold(mEntry->busy), mRemote(std::move(remote)) {
    ++mEntry->holders;
  }
  // The session's idle time starts when its operation ends.
  ~SessionUse() {
    if (!mEntry) return;
    --mEntry->holders;
    mEntry->idleSince = steadyNanoseconds();
  }
  SessionUse(SessionUse&& other) noexcept
      : mEntry(std::move(other.mEntry)), mHold(std::move(other.mHold)), mRemote(std::move(other.mRemote)) {}
  SessionUse& operator=(SessionUse&&) = delete;

  bool hasSession() const { return mEntry != nullptr; }
  FtpSession& session() const { return *mEntry->session; }
  // The remote path, without trailing "/"; "" for the connection itself.
  const std::string& remote() const { return mRemote; }

 private:
  SessionEntryPtr mEntry;
  std::unique_lock<std::recursive_mutex> mHold;
  std::string mRemote;
};
