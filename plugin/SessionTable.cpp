/*
 * Holds the open sessions in a vector for browsing and in a map keyed by thread number and
 * connection name for background work. Lookups hand out shared pointers, so callers use an entry
 * after the table's lock is released, and a removed entry lives until its last user lets go.
 * Ending or destroying a session goes through the entry's own sessionLock instead.
 */
#include "plugin/SessionTable.h"

#include <algorithm>
#include <chrono>

int64_t steadyNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void endOperation(SessionEntry& entry, EndReason why) {
  std::lock_guard<std::mutex> lock(entry.sessionLock);
  // The lock is held across the call, so destroySession() cannot take the session away between the
  // test and the call.
  if (entry.session) entry.session->endFromOutside(why);
}

void destroySession(SessionEntry& entry) {
  // Declared outside the locked block so that the session is destroyed after the lock is released;
  // an endOperation() arriving meanwhile finds null and does nothing.
  std::unique_ptr<FtpSession> session;
  {
    std::lock_guard<std::mutex> lock(entry.sessionLock);
    session = std::move(entry.session);
  }
}

void SessionTable::touch(SessionEntry& entry) {
  entry.lastUse = ++mUseCounter;
  entry.idleSince = steadyNanoseconds();
}

SessionEntryPtr SessionTable::browsing(const std::string& name) const {
  std::lock_guard<std::mutex> lock(mLock);
  for (const SessionEntryPtr& entry : mBrowsing)
    if (entry->name == name) return entry;
  return nullptr;
}

std::vector<SessionEntryPtr> SessionTable::addBrowsing(SessionEntryPtr entry) {
  // Without this a new entry's lastUse would still be 0, making it the first choice for eviction
  // below.
  touch(*entry);
  std::lock_guard<std::mutex> lock(mLock);
  mBrowsing.push_back(std::move(entry));
  std::vector<SessionEntryPtr> evicted;
  while (mBrowsing.size() > kMaxBrowsingSessions) {
    // A session an operation holds (the source of a copy) stays open.
    auto oldest = mBrowsing.end();
    // With nine entries whose lastUse runs from 1 to 9, the one with 1 is taken, or the one with 2
    // if the first has holders.
    for (auto it = mBrowsing.begin(); it != mBrowsing.end(); ++it)
      if ((*it)->holders == 0 && (oldest == mBrowsing.end() || (*it)->lastUse < (*oldest)->lastUse)) oldest = it;
    // When every entry is held, the table stays over its limit until a later addBrowsing() finds
    // one free.
    if (oldest == mBrowsing.end()) break;
    evicted.push_back(*oldest);
    mBrowsing.erase(oldest);
  }
  return evicted;
}

SessionEntryPtr SessionTable::removeBrowsing(const std::string& name) {
  std::lock_guard<std::mutex> lock(mLock);
  auto it = std::find_if(mBrowsing.begin(), mBrowsing.end(), [&](const auto& e) { return e->name == name; });
  if (it == mBrowsing.end()) return nullptr;
  SessionEntryPtr entry = *it;
  mBrowsing.erase(it);
  return entry;
}

std::vector<SessionEntryPtr> SessionTable::browsingSessions() const {
  std::lock_guard<std::mutex> lock(mLock);
  // A copy, so the caller can walk it without the lock while other threads add or remove entries.
  return mBrowsing;
}

size_t SessionTable::browsingCount() const {
  std::lock_guard<std::mutex> lock(mLock);
  return mBrowsing.size();
}

SessionEntryPtr SessionTable::background(uint64_t thread, const std::string& name) const {
  std::lock_guard<std::mutex> lock(mLock);
  auto it = mBackground.find({thread, name});
  return it == mBackground.end() ? nullptr : it->second;
}

void SessionTable::addBackground(uint64_t thread, SessionEntryPtr entry) {
  touch(*entry);
  std::lock_guard<std::mutex> lock(mLock);
  // std::move is only a cast until the assignment runs, so the name can still be read for the key.
  // An entry already under that key is replaced.
  mBackground[{thread, entry->name}] = std::move(entry);
}

std::vector<SessionEntryPtr> SessionTable::backgroundSessionsOf(uint64_t thread) const {
  std::lock_guard<std::mutex> lock(mLock);
  std::vector<SessionEntryPtr> found;
  for (const auto& item : mBackground)
    if (item.first.first == thread) found.push_back(item.second);
  return found;
}

std::vector<SessionEntryPtr> SessionTable::backgroundSessions() const {
  std::lock_guard<std::mutex> lock(mLock);
  std::vector<SessionEntryPtr> entries;
  for (const auto& item : mBackground) entries.push_back(item.second);
  return entries;
}

std::vector<SessionEntryPtr> SessionTable::takeBackground(uint64_t thread) {
  std::lock_guard<std::mutex> lock(mLock);
  std::vector<SessionEntryPtr> taken;
  for (auto it = mBackground.begin(); it != mBackground.end();) {
    if (it->first.first == thread) {
      taken.push_back(it->second);
      it = mBackground.erase(it);
    } else {
      ++it;
    }
  }
  return taken;
}

std::vector<SessionEntryPtr> SessionTable::takeAll() {
  std::lock_guard<std::mutex> lock(mLock);
  std::vector<SessionEntryPtr> taken = std::move(mBrowsing);
  mBrowsing.clear();
  for (auto& item : mBackground) taken.push_back(item.second);
  mBackground.clear();
  return taken;
}
