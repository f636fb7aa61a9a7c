// How much of the server's replies goes to the host's log. An ordinary
// reply is logged whole; one that grows without end (a FEAT or a banner of
// megabytes, which the reply limits cut off in the end) only with its first
// lines and one line saying that the rest is left out, so that the user's
// log stays readable and the host is not flooded.
#pragma once

#include <cstddef>
#include <string>

class ReplyEcho {
 public:
  // A real server's FEAT or banner is a few dozen lines.
  static constexpr size_t kMaxLines = 100;

  // The part of `received` to log (all of it, a first part, or nothing);
  // *cut becomes true when this text is where the reply passed kMaxLines.
  std::string take(const std::string& received, bool* cut);
  // The replies received so far are complete: the next one is logged
  // from its first line again.
  void repliesEnded() {
    mLines = 0;
    mCut = false;
  }

 private:
  size_t mLines = 0;  // line ends logged since the replies were last complete
  bool mCut = false;  // the rest of these replies is left out
};
