// Why a session's running operation was ended by another thread: the
// library's unload, or the user's Disconnect of every connection, while a
// worker thread's transfer runs. Distinct from the user's cancel (a 5 for
// the host): an ended transfer answers as a broken one does, 3 or 4, and a
// download keeps what it has for a later resume.
//
// Set from any thread, read by the session's own thread at each turn of its
// exchange loop, before a continuation and before a login.
#pragma once

#include <atomic>

enum class EndReason { kNone, kUnload, kDisconnect };

class EndRequest {
 public:
  // The first reason stays: an unload after a Disconnect is still told as
  // the Disconnect that came first.
  void end(EndReason why) {
    EndReason none = EndReason::kNone;
    mReason.compare_exchange_strong(none, why);
  }
  bool ended() const { return mReason.load() != EndReason::kNone; }
  EndReason reason() const { return mReason.load(); }
  // For the log: "ended by the plugin's unload".
  const char* text() const {
    switch (mReason.load()) {
      case EndReason::kUnload: return "ended by the plugin's unload";
      case EndReason::kDisconnect: return "ended by Disconnect";
      case EndReason::kNone: break;
    }
    return "not ended";
  }

 private:
  std::atomic<EndReason> mReason{EndReason::kNone};
};
