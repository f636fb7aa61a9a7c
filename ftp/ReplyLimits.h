// How long, and how much, the server may take to answer a command: the
// deadline of the final reply, the login's own deadline, and the counters
// that end a reply which never finishes (too many bytes or preliminary
// replies without a final one). Times come in from the caller's clock, as
// the time since its start; nothing here reads a clock or touches a socket.
#pragma once

#include <chrono>
#include <cstddef>

class ReplyLimits {
 public:
  using Time = std::chrono::microseconds;

  // More than this, or more preliminary replies than this, without a final
  // reply: no real server does that; a hostile one could keep the host
  // waiting for ever.
  static constexpr size_t kMaxBytesWithoutFinal = 1024 * 1024;
  static constexpr int kMaxPreliminaryReplies = 100;

  enum class Reached { none, login, reply };

  void loginBegins(Time deadline) { mLoginDeadline = deadline; }
  // A command went out: its final reply is due by `deadline`.
  void commandSent(Time deadline);
  void finalReplyArrived();
  // False when that was one preliminary reply too many.
  bool preliminaryReplyArrived() { return ++mPreliminary <= kMaxPreliminaryReplies; }
  // False when the replies have grown past their bound.
  bool bytesArrived(size_t count);
  // The data connection ended: the final reply is due by `deadline` now.
  void dataEnded(Time deadline);

  // `replyRuns`: the reply's limit counts now (not while data flows);
  // `loginRuns`: the login has not completed.
  Reached reached(Time now, bool replyRuns, bool loginRuns) const;
  // How long the loop may wait for events: up to `longest`, never past a
  // deadline that runs, never less than a millisecond.
  Time wait(Time now, Time longest, bool replyRuns,
                      bool loginRuns) const;

  bool awaitingReply() const { return mAwaiting; }

 private:
  bool mAwaiting = false;  // a command's final reply is due
  Time mReplyDeadline{0};
  Time mLoginDeadline{0};
  size_t mBytes = 0;
  int mPreliminary = 0;
};
