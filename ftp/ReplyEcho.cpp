/*
 * Passes reply text on until kMaxLines line ends are counted across calls.
 */
#include "ftp/ReplyEcho.h"

#include <cstring>

std::string ReplyEcho::take(const std::string& received, bool* cut) {
  *cut = false;
  if (mCut) return std::string();
  size_t at = 0;
  while (mLines < kMaxLines) {
    const char* end = static_cast<const char*>(std::memchr(received.data() + at, '\n', received.size() - at));
    if (!end) return received;
    at = static_cast<size_t>(end - received.data()) + 1;
    ++mLines;
  }
  if (at >= received.size()) return received;
  // Nothing more is logged until the replies are complete again.
  mCut = true;
  *cut = true;
  return received.substr(0, at);
}
