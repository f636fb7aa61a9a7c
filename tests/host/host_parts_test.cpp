// The command-line host's own logic: command parsing and `ls -l` lines.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "host/command_line.h"
#include "host/CommandRunner.h"
#include "host/listing_format.h"
#include "host/display_text.h"

namespace {

// Checks the host's text functions directly, with neither plugin nor server: listing lines, the
// display of foreign text, the parsing of arguments and script lines, and the wording of results.
// Most tests are tables of inputs with the exact text expected. The record helper builds the
// listing entries by hand, so each case controls attributes, mode, size and time separately.
host::FindData record(uint32_t attributes, uint32_t mode, uint64_t size, uint64_t time, const char* name) {
  host::FindData r{};
  r.dwFileAttributes = attributes;
  r.dwReserved0 = mode;
  // The size is split into 32-bit halves: 5000000000 becomes high 1 and low 705032704. A listing
  // that read only the low half would fail the "big" case.
  r.nFileSizeHigh = static_cast<uint32_t>(size >> 32);
  r.nFileSizeLow = static_cast<uint32_t>(size);
  r.ftLastWriteTime.dwLowDateTime = static_cast<uint32_t>(time);
  r.ftLastWriteTime.dwHighDateTime = static_cast<uint32_t>(time >> 32);
  std::snprintf(r.cFileName, sizeof r.cFileName, "%s", name);
  return r;
}

TEST(ListingFormat, ModesSizesAndTimes) {
  // The expected times are written in UTC; without this the line would depend on the machine's
  // time zone. The setting stays in force for the rest of the process.
  setenv("TZ", "UTC", 1);
  tzset();
  // 2024-01-02 03:04:05 UTC as a FILETIME.
  const uint64_t time = (1704164645ull * 10000000ull) + 116444736000000000ull;
  // Entries with the top attribute bit carry a Unix mode in dwReserved0; the two without it show
  // question marks. The directory's d comes from attribute 0x10, as 0755 has no type bits, while
  // the link's l comes from the mode 0120777. Seconds are dropped, so 03:04:05 shows as 03:04.
  const struct {
    host::FindData entry;
    const char* expected;
  } cases[] = {
      {record(0x80000010u, 0755, 0, time, "dir"), "drwxr-xr-x               0 2024-01-02 03:04 dir"},
      {record(0x80000080u, 0120777, 7, time, "link"), "lrwxrwxrwx               7 2024-01-02 03:04 link"},
      {record(0x80000080u, 0640, 5000000000ull, host::kNoTime, "big"), "-rw-r-----      5000000000 -                big"},
      {record(0x10u, 0, 0, host::kNoTime, "A"), "d?????????               0 -                A"},
      {record(0u, 0, 0, host::kNoTime, "Connections"), "-?????????               0 -                Connections"},
  };
  for (const auto& c : cases) EXPECT_EQ(listing::line(c.entry, false), c.expected);
}

TEST(DisplayText, ControlsAndInvalidUtf8AreQuestionMarksOnATerminalAndEscapedElsewhere) {
  // Valid characters count as one and invalid input counts by the byte: the C1 control c2 9b is
  // one question mark, the cut character e2 82 is two. The escaped form always spells out bytes,
  // and it doubles a backslash so that a name containing one cannot be mistaken for an escape.
  const struct {
    std::string text, terminal, escaped;
  } cases[] = {
      {"plain name.txt", "plain name.txt", "plain name.txt"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x90\x9f", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x90\x9f",
       "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x90\x9f"},
      {"\x1b[31mred\x1b[0m", "?[31mred?[0m", "\\x1b[31mred\\x1b[0m"},
      {"\x1b]0;title\x07x", "?]0;title?x", "\\x1b]0;title\\x07x"},
      {"a\r\nb\tc\x7f", "a??b?c?", "a\\x0d\\x0ab\\x09c\\x7f"},
      {"csi\xc2\x9b" "2J", "csi?2J", "csi\\xc2\\x9b" "2J"},  // C1 control: one character
      {"nbsp\xc2\xa0ok", "nbsp\xc2\xa0ok", "nbsp\xc2\xa0ok"},  // the first printable after C1
      {"bad\xff\xfe", "bad??", "bad\\xff\\xfe"},
      {"cut\xe2\x82", "cut??", "cut\\xe2\\x82"},
      {"overlong\xc0\xaf", "overlong??", "overlong\\xc0\\xaf"},
      {"surrogate\xed\xa0\x80", "surrogate???", "surrogate\\xed\\xa0\\x80"},
      {"back\\slash", "back\\slash", "back\\\\slash"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(display::forTerminal(c.text), c.terminal) << ::testing::PrintToString(c.text);
    EXPECT_EQ(display::escaped(c.text), c.escaped) << ::testing::PrintToString(c.text);
  }
  // With both flags set the line feed survives while ESC is still replaced; with both clear the
  // line feed is escaped like other controls.
  EXPECT_EQ(display::shown("two\nlines\x1b", true, true), "two\nlines?");
  EXPECT_EQ(display::shown("two\nlines", false, false), "two\\x0alines");

  host::FindData entry = record(0x80000080u, 0644, 1, host::kNoTime, "\x1b[2Jx");
  // The name starts at column 44: 10 for the mode, 16 for the blank and the right-aligned size, 1
  // blank, 16 for the time, 1 blank.
  EXPECT_EQ(listing::line(entry, true).substr(44), "?[2Jx");
  EXPECT_EQ(listing::line(entry, false).substr(44), "\\x1b[2Jx");
}

TEST(CommandLine, SeveralCommandsWithOptions) {
  Invocation invocation;
  std::string error;
  // No separator stands between commands: the nine words after the plugin path must fall into
  // three commands.
  ASSERT_TRUE(parseArguments({"--plugin", "/p.wfx", "ls", "/", "get", "--overwrite", "/A/f", "f", "exec", "/A/f",
                              "chmod 644"},
                             invocation, error))
      << error;
  EXPECT_EQ(invocation.pluginPath, "/p.wfx");
  ASSERT_EQ(invocation.commands.size(), 3u);
  EXPECT_EQ(invocation.commands[1].name, "get");
  EXPECT_TRUE(invocation.commands[1].overwrite);
  EXPECT_EQ(invocation.commands[1].args, (std::vector<std::string>{"/A/f", "f"}));
  // An argument holding a blank stays whole, as the shell has already split the line.
  EXPECT_EQ(invocation.commands[2].args[1], "chmod 644");

  Invocation resumed;
  // An option belongs to the command it follows: the put's --overwrite must not reach the get
  // before it. Options are also kept out of args.
  ASSERT_TRUE(parseArguments({"get", "--resume", "/A/f", "f", "put", "--overwrite", "--resume", "f", "/A/f"}, resumed,
                             error))
      << error;
  ASSERT_EQ(resumed.commands.size(), 2u);
  EXPECT_TRUE(resumed.commands[0].resume);
  EXPECT_FALSE(resumed.commands[0].overwrite);
  EXPECT_TRUE(resumed.commands[1].resume && resumed.commands[1].overwrite);
  EXPECT_EQ(resumed.commands[1].args, (std::vector<std::string>{"f", "/A/f"}));

  // In order: a missing argument, an unknown command, an option without its value, an unknown
  // option.
  for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
           {"get", "/A/f"}, {"frobnicate", "/"}, {"--plugin"}, {"--colour"}}) {
    Invocation ignored;
    EXPECT_FALSE(parseArguments(bad, ignored, error)) << bad[0];
    EXPECT_FALSE(error.empty());
  }
}

TEST(CommandLine, ScriptLinesSplitLikeAShell) {
  std::vector<std::string> words;
  std::string error;
  // Quotes group words and are removed, and an unquoted # starts a comment that runs to the end.
  ASSERT_TRUE(splitWords("put 'my file.txt' \"/A/dir/with blank\" # comment", words, error));
  EXPECT_EQ(words, (std::vector<std::string>{"put", "my file.txt", "/A/dir/with blank"}));
  words.clear();
  ASSERT_TRUE(splitWords("rm /A/a\\ b", words, error));
  EXPECT_EQ(words, (std::vector<std::string>{"rm", "/A/a b"}));
  words.clear();
  // An unclosed quote is an error; it does not silently run to the end of the line.
  EXPECT_FALSE(splitWords("ls \"/A", words, error));
}

TEST(CommandRunner, ResultCodesAreNamed) {
  EXPECT_EQ(fileResultText(1), "1 (target exists)");
  EXPECT_EQ(fileResultText(4), "4 (write error)");
  // An unlisted code keeps its number, so the message still tells what came back.
  EXPECT_EQ(fileResultText(42), "42 (unknown)");
  EXPECT_EQ(toHostPath("A/dir"), "/A/dir");
}

}  // namespace
