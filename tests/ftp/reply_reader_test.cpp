/*
 * Feeds server text, cut up as network reads might deliver it, to the reader and checks which
 * complete replies come out, what stays unfinished and which lines the last reply had. The parsing
 * of one reply line and the bounded echo for the log are checked in the same table style. Each row
 * gets a fresh reader or echo, so rows do not affect each other. Within a row the state kept from
 * one piece to the next is what is being tested.
 */
#include "ftp/ReplyReader.h"
#include "ftp/ReplyEcho.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

// `rest` is what the reader must still hold after the last piece: text whose line end has not come
// yet.
struct ReaderCase {
  const char* name;
  std::vector<std::string> pieces;  // as the reads deliver them
  std::vector<std::string> replies;
  std::string rest;
};

// The reader belongs to the caller and keeps its state, so a reply may begin in one call and end
// in a later one.
std::vector<std::string> feedAll(ReplyReader& reader, const std::vector<std::string>& pieces) {
  std::vector<std::string> lines;
  for (const std::string& piece : pieces) reader.feed(piece.data(), piece.size(), lines);
  return lines;
}

// A code followed by "-" opens a multi-line reply, and only the same code followed by a blank
// closes it. After "220-Notice" the line "2024 maintenance window" does not close it, nor does
// "331 not me" after "220-a". A lone CR or LF ends a line just as CRLF does, and empty lines give
// no reply.
TEST(ReplyReader, CutsRepliesAsRfc959Says) {
  const std::vector<ReaderCase> cases = {
      {"single line", {"220 ready\r\n"}, {"220 ready"}, ""},
      {"split after two digits", {"22", "0 ready\r\n"}, {"220 ready"}, ""},
      {"unterminated stays", {"220 rea"}, {}, "220 rea"},
      {"multi-line gives its last line", {"230-Welcome\r\n230-Second line\r\n230 Logged in\r\n"}, {"230 Logged in"}, ""},
      {"banner line that looks like a reply",
       {"220-Notice\r\n2024 maintenance window\r\n220 ready\r\n"}, {"220 ready"}, ""},
      {"text line with another code inside", {"220-a\r\n331 not me\r\n220 ok\r\n"}, {"220 ok"}, ""},
      {"proftpd continuation without code", {"220-first\r\n Line two\r\n220 end\r\n"}, {"220 end"}, ""},
      {"vsftpd empty final text", {"220-banner\r\n220 \r\n"}, {"220 "}, ""},
      {"multi-line split across reads", {"211-Fe", "atures\r\n UTF8\r\n21", "1 End\r\n"}, {"211 End"}, ""},
      {"line feeds and bare returns", {"200 a\n200 b\r200 c\r\n\r\n"}, {"200 a", "200 b", "200 c"}, ""},
      {"short code single line", {"2 ok\r\n"}, {"2 ok"}, ""},
      {"tab after code is no reply", {"200\tx\r\n"}, {}, ""},
      {"blank before digits is no reply", {" 200 x\r\n"}, {}, ""},
      {"two replies in one read", {"150 go\r\n226 done\r\n"}, {"150 go", "226 done"}, ""},
  };
  for (const ReaderCase& c : cases) {
    ReplyReader reader;
    EXPECT_EQ(feedAll(reader, c.pieces), c.replies) << c.name;
    EXPECT_EQ(reader.rest(), c.rest) << c.name;
  }
}

// 4294967522 is 2^32 + 226, so a 32-bit count would come out as 226; the value must stop at
// INT_MAX instead. The limit is on the value and not on the number of digits: 0000000421 is still
// 421.
TEST(ReplyReader, ParsesCodeAndText) {
  struct Case {
    const char* line;
    int code;
    const char* text;
  } cases[] = {
      {"230 Logged in", 230, "Logged in"},
      {"257 \"/home/ftp\" is cwd", 257, "\"/home/ftp\" is cwd"},
      {"220 ", 220, ""},
      {"227 Entering Passive Mode (127,0,0,1,19,137).", 227, "Entering Passive Mode (127,0,0,1,19,137)."},
      // Found by fuzzing: 4294967522 wrapped to 226 and passed for a success.
      {"4294967522 Transfer complete", INT_MAX, "Transfer complete"},
      {"0000000421 bye", 421, "bye"},
  };
  for (const Case& c : cases) {
    FtpReply reply = parseReplyLine(c.line);
    EXPECT_EQ(reply.code, c.code) << c.line;
    EXPECT_EQ(reply.text, c.text) << c.line;
  }
}

}  // namespace

namespace {

// Lines are kept without their line ends but with leading blanks, and the next complete reply
// replaces them all.
TEST(ReplyReader, KeepsEveryLineOfTheLastReply) {
  ReplyReader reader;
  feedAll(reader, {"211-Features:\r\n EPSV\r\n MLST type*;size*;\r\n", "211 End\r\n"});
  EXPECT_EQ(reader.lastReplyLines(),
            (std::vector<std::string>{"211-Features:", " EPSV", " MLST type*;size*;", "211 End"}));
  feedAll(reader, {"200 ok\r\n"});
  EXPECT_EQ(reader.lastReplyLines(), std::vector<std::string>{"200 ok"});
  // An open reply is not the last complete one yet.
  feedAll(reader, {"211-Features:\r\n UTF8\r\n"});
  // The open 211 reply must not show through: until its closing line comes, the lines of the 200
  // reply stay.
  EXPECT_EQ(reader.lastReplyLines(), std::vector<std::string>{"200 ok"});
}

// A reply's first lines are logged as they come, whatever the reads' cuts;
// past the bound nothing until the replies are complete again.
TEST(ReplyEcho, LogsTheFirstLinesOfAReplyThenCutsOnce) {
  // Exactly kMaxLines lines of seven bytes each. The row that cuts a line takes substr(0, 5),
  // which is " line" without its CRLF: if that half counted as a line of its own, the bound would
  // be reached one line too early.
  std::string hundred;
  for (size_t i = 0; i < ReplyEcho::kMaxLines; ++i) hundred += " line\r\n";
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    std::string logged;
    int cuts;
  } cases[] = {
      {"a short reply whole", {"211-a\r\n b\r\n211 End\r\n"}, "211-a\r\n b\r\n211 End\r\n", 0},
      {"exactly the bound", {hundred}, hundred, 0},
      {"one line past it", {hundred + "211 End\r\n"}, hundred, 1},
      {"past it in the next read", {hundred, "x\r\n", "y\r\n"}, hundred, 1},
      {"a line cut between reads", {hundred.substr(0, 5), hundred.substr(5) + "more\r\n"}, hundred, 1},
  };
  for (const Case& c : cases) {
    ReplyEcho echo;
    std::string logged;
    int cuts = 0;
    for (const std::string& piece : c.pieces) {
      bool cut = false;
      logged += echo.take(piece, &cut);
      // Adds one for each read that reports a cut. In the row with three pieces the second passes
      // the bound, so the third must be dropped without a second report.
      cuts += cut;
    }
    EXPECT_EQ(logged, c.logged) << c.name;
    EXPECT_EQ(cuts, c.cuts) << c.name;
  }
  ReplyEcho echo;
  bool cut = false;
  echo.take(hundred + "z\r\n", &cut);
  ASSERT_TRUE(cut);
  echo.repliesEnded();
  // `cut` is still true from the take() above, so this call has to set it to false itself. The
  // text coming back whole shows that repliesEnded() started the count again.
  EXPECT_EQ(echo.take("220 next\r\n", &cut), "220 next\r\n");
  EXPECT_FALSE(cut);
}

}  // namespace
