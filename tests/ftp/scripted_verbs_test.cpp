// The session's parts of the host's verbs against our scripted server:
// following a link with "CWD" and "PWD", commands the user types ("quote"),
// and server text reaching the host log without its line ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/ftp/scripted_session_fixture.h"
#include "tests/support/scripted_ftp_server.h"
#include "tests/support/transcript.h"

namespace kestrel::test {
namespace {

using namespace std::chrono_literals;
using Target = FtpSession::DirectoryTarget;

// Plays the server's side of a login. The final PWD reply puts the session in /home/ftp, and the
// paths each test scripts after it build on that directory.
FtpScript loginScript() {
  FtpScript script;
  script.send("220-Welcome\r\n220 ready\r\n")
      .respond("USER", "331 Password please\r\n")
      .respond("PASS", "230 Logged in\r\n")
      .respond("PWD", "257 \"/home/ftp\" is the current directory\r\n");
  return script;
}

using ScriptedVerbs = ScriptedSessionTest;

// The script is strictly ordered and must follow the order of `cases` below. A link the server
// enters costs three commands: CWD to it, PWD to learn where that is, CWD back. A refused link
// costs only the first, as the session has not moved.
TEST_F(ScriptedVerbs, ResolvingALinkAsksWhereTheServerWentAndGoesBack) {
  FtpScript script = loginScript();
  script.respond("CWD /home/ftp/dir", "250 ok\r\n")
      .respond("MKD x", "257 \"/home/ftp/dir/x\" created\r\n")
      // inside the base, back to where the session was
      .respond("CWD /home/ftp/up", "250 ok\r\n")
      .respond("PWD", "257 \"/home/ftp/dir/inner\" is current\r\n")
      .respond("CWD /home/ftp/dir", "250 ok\r\n")
      // outside the base
      .respond("CWD /home/ftp/away", "250 ok\r\n")
      .respond("PWD", "257 \"/etc\"\r\n")
      .respond("CWD /home/ftp/dir", "250 ok\r\n")
      // a link to a file: refused, and no error for the user
      .respond("CWD /home/ftp/tofile", "550 Not a directory\r\n")
      // the base itself, named with a doubled quote and a trailing slash
      .respond("CWD /home/ftp/self", "250 ok\r\n")
      .respond("PWD", "257 \"/home/ftp/\" is current\r\n")
      .respond("CWD /home/ftp/dir", "250 ok\r\n")
      .respond("CWD /home/ftp/quoted", "250 ok\r\n")
      .respond("PWD", "257 \"/home/ftp/say \"\"hi\"\"\" is current\r\n")
      .respond("CWD /home/ftp/dir", "250 ok\r\n")
      // a server that does not say
      .respond("CWD /home/ftp/mute", "250 ok\r\n")
      .respond("PWD", "550 No\r\n")
      .respond("CWD /home/ftp/dir", "250 ok\r\n");
  ScriptedFtpServer server(script);
  auto session = connected(server);
  // Moves the session to /home/ftp/dir before any link is resolved. The way back must therefore
  // lead there and not to the login directory, which would otherwise look the same.
  ASSERT_TRUE(session->makeDirectory("dir/x"));

  // An inside target is expected relative to the base: "/home/ftp/dir/inner" gives "dir/inner",
  // and "/home/ftp/" gives the empty string. An outside target keeps its absolute path. In a PWD
  // reply a doubled quote stands for one, so `say ""hi""` becomes `say "hi"`.
  const struct {
    const char* link;
    Target target;
    const char* resolved;
  } cases[] = {
      {"up", Target::kInside, "dir/inner"},      {"away", Target::kOutside, "/etc"},
      {"tofile", Target::kNotADirectory, ""},   {"self", Target::kInside, ""},
      {"quoted", Target::kInside, "say \"hi\""}, {"mute", Target::kFailed, ""},
  };
  for (const auto& c : cases) {
    std::string resolved;
    EXPECT_EQ(session->resolveDirectory(c.link, resolved), c.target) << c.link << "\n" << SessionTestEnv::logText();
    // Where no directory was found, only the returned target counts; the content of `resolved` is
    // left unchecked.
    if (c.target != Target::kFailed && c.target != Target::kNotADirectory) {
      EXPECT_EQ(resolved, c.resolved) << c.link;
    }
  }
  EXPECT_TRUE(server.waitUntilScriptsDone(5000ms)) << ::testing::PrintToString(server.commands());
  EXPECT_TRUE(server.errors().empty()) << ::testing::PrintToString(server.errors());
  // Only the server that would not say where a link leads is an error.
  int errors = 0;
  // Log lines are stored as "type:text". Searching backwards from position 0 matches only at the
  // start, so a "6:" inside the text is not counted.
  for (const std::string& line : SessionTestEnv::logLines()) errors += line.rfind("6:", 0) == 0;
  EXPECT_EQ(errors, 1) << SessionTestEnv::logText();
}

TEST_F(ScriptedVerbs, QuoteSendsTheLineAndSucceedsOn2xx) {
  const Transcript talk = {
      {kGreeting, "220-Welcome\r\n220 ready\r\n"},
      {"USER kestrel", "331 Password please\r\n"},
      {"PASS pw", "230 Logged in\r\n"},
      {"PWD", "257 \"/home/ftp\" is the current directory\r\n"},
      {"SITE HELP", "214-The following SITE commands are recognized\r\n CHMOD\r\n214 Direct comments\r\n"},
      {"FOO bar", "500 Unknown command\r\n"},
      // the line with a line break and the one with a NUL never go out
      {"NOOP", "200 NOOP ok\r\n"},
  };
  ScriptedFtpServer server(talk.script());
  auto session = connected(server);

  EXPECT_TRUE(session->quote("SITE HELP"));
  EXPECT_TRUE(SessionTestEnv::logContains("quote: the server replied 214 Direct comments"))
      << SessionTestEnv::logText();
  EXPECT_TRUE(SessionTestEnv::logContains(" CHMOD")) << "every reply line reaches the log";
  EXPECT_FALSE(session->quote("FOO bar"));
  EXPECT_TRUE(SessionTestEnv::logContains("quote: the server replied 500 Unknown command"));
  EXPECT_FALSE(session->quote("NOOP\r\nDELE victim"));
  EXPECT_FALSE(session->quote(std::string("NOOP\0DELE victim", 16)));
  EXPECT_TRUE(session->quote("NOOP"));
  EXPECT_TRUE(server.waitUntilScriptsDone(5000ms));
  server.stop();
  EXPECT_TRUE(sentAsWritten(talk, server.commands()));
}

TEST_F(ScriptedVerbs, ServerTextReachesTheHostLogWithoutLineEnds) {
  FtpScript script = loginScript();
  script.respond("CWD /home/ftp", "250 ok\r\n").respond("MKD x", "257-one\r\n two\r\n257 \"/home/ftp/x\" created\r\n");
  ScriptedFtpServer server(script);
  auto session = connected(server);
  EXPECT_TRUE(session->makeDirectory("x"));
  // These two checks show that the multi-line replies were logged at all. Without them the loop
  // below could pass on an empty log.
  ASSERT_TRUE(SessionTestEnv::logContains("220 ready")) << SessionTestEnv::logText();
  ASSERT_TRUE(SessionTestEnv::logContains(" two"));
  for (const std::string& line : SessionTestEnv::logLines()) {
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << ::testing::PrintToString(line);
    // With a one-digit type, a line of two characters is just the prefix, such as "6:", with no
    // text after it.
    EXPECT_NE(line.size(), 2u) << "an empty line: " << ::testing::PrintToString(line);
  }
}

}  // namespace
}  // namespace kestrel::test
