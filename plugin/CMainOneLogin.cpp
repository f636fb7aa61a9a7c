// Servers that take one login per client: the browsing session holds the
// only one, so a worker's operation that the server refused its own login
// runs on the browsing session, after waiting for it to be free.
//
// No thread can end up waiting for itself: the worker waits for the main
// thread's operation or the keep-alive's exchange, both bounded by their own
// limits; the main thread never waits for the worker (holdSession refuses at
// once), and the keep-alive only takes a session nobody holds.
#include <string>

#include "base/ConnectFailed.h"
#include "log/CTCLog.h"
#include "plugin/CMain.h"
#include "wire/ftp_limits.h"

SessionUse CMain::borrowBrowsingSession(const std::string& name, std::string remote, const std::string& path) {
  SessionEntryPtr browsing = mSessions.browsing(name);
  if (!browsing) {
    logError("The server of " + name +
             " takes no more logins from here, and no session of it is open in a panel to run this on");
    throw ConnectFailed();
  }
  getLog() << "The server of " << name
           << " takes no more logins from here: this operation runs on the panel's session when it is free"
           << endLog;
  // As long as a login may take, on the limits' clock; a progress report
  // now and then lets the user cancel.
  const ACE_Time_Value deadline = ftp_limits::limitClock() + ftp_limits::loginTimeout();
  bool cancelled = false;
  SessionLock::Taken taken;
  try {
    return SessionUse(
        browsing, std::move(remote),
        [&](SessionLock::Holder) {
          if (mCallbacks->progress(path, path, 0)) return cancelled = true;
          return ftp_limits::limitClock() >= deadline;
        },
        SessionLock::Holder::kBorrower);
  } catch (const SessionUse::NotTaken& refused) {
    taken = refused.why;
  }
  if (cancelled) {
    getLog() << "Waiting for the session of " << name << " was cancelled" << endLog;
    throw ConnectFailed(true);
  }
  char seconds[32];
  if (taken == SessionLock::Taken::kGaveUp)
    logError("The session of " + name + " was not free within " +
             ftp_limits::secondsText(ftp_limits::loginTimeout(), seconds) + "; the operation is given up");
  throw ConnectFailed();
}
