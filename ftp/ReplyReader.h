// Cuts the control connection's byte stream into FTP replies.
//
// A reply is one line "NNN text", or a multi-line reply opened by a line
// "NNN-text" and ended only by a line starting with the same code and a
// blank (RFC 959, 4.2); lines in between are text whatever they start with,
// so a banner line such as "2024 maintenance window" is not a reply. Outside
// a multi-line reply, a line that starts with one or more digits followed by
// a blank is a reply; other lines are dropped. "\r\n", "\n" and "\r" all end
// a line; empty lines vanish.
#pragma once

#include <string>
#include <vector>

struct FtpReply {
  int code = 0;
  std::string text;  // after the code and one blank
};

// Splits a reply line into its code and text. The code is the leading
// decimal number; the text starts after the first run of characters from
// '!' to 0x7F, with one blank after it skipped.
FtpReply parseReplyLine(const std::string& line);

class ReplyReader {
 public:
  // No real server comes near these (a 257 reply with a long quoted path is
  // a few KiB, a FEAT or banner a few dozen lines). Past them the server is
  // broken or hostile, and the reader stops buffering.
  static constexpr size_t kMaxLineBytes = 64 * 1024;
  static constexpr size_t kMaxReplyBytes = 1024 * 1024;

  // Takes the next bytes from the server; appends each reply line that is
  // now complete (without its line end) to `lines`, in order. A multi-line
  // reply yields only its last line. Once overflowed() is true it takes
  // nothing more until reset().
  void feed(const char* data, size_t length, std::vector<std::string>& lines);
  // A line without its end grew past kMaxLineBytes, or one reply past
  // kMaxReplyBytes. The connection cannot be trusted to resynchronise.
  bool overflowed() const { return mOverflowed; }
  // Every line of the last complete reply, its first and last line
  // included (a single line for a one-line reply). The lines between the
  // brackets of a multi-line reply carry what FEAT and similar commands list.
  const std::vector<std::string>& lastReplyLines() const { return mLastReplyLines; }
  // Text received but not yet cut into a line.
  const std::string& rest() const { return mRest; }
  // Part of a line or of a multi-line reply is held: more of the server's
  // text has been read than the lines handed out so far.
  bool holdsInput() const { return !mRest.empty() || !mOpenCode.empty(); }
  // Forgets partial input (a new connection).
  void reset();

 private:
  void takeLine(const std::string& line, std::vector<std::string>& lines);

  std::string mRest;
  std::string mOpenCode;  // code of the multi-line reply being read, or empty
  size_t mReplyBytes = 0;  // lines of the open multi-line reply so far
  std::vector<std::string> mOpenLines;  // the open multi-line reply's lines so far
  std::vector<std::string> mLastReplyLines;
  bool mOverflowed = false;
};
