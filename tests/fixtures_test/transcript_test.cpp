// The transcript table against a raw socket client: its script answers each
// command as written, and the check shows where the client left the table.
#include <gtest/gtest.h>

#include <chrono>

#include "loopback_client.h"
#include "tests/support/transcript.h"

namespace kestrel::test {
namespace {

using std::chrono::milliseconds;

// Each row pairs what the client sends with the server's reply. The greeting row stands for the
// reply sent on connecting, so it adds no command to the list that `sentAsWritten` expects.
const Transcript kTalk = {
    {kGreeting, "220 hi\r\n"},
    {"USER bob", "331 Password?\r\n"},
    {"PASS secret", "230 In.\r\n"},
};

TEST(TranscriptTest, ThePlayedTableAnswersEachCommandAsWritten) {
  ScriptedFtpServer server(kTalk.script());
  LoopbackClient client(server.port());
  EXPECT_EQ(client.readReply(), "220 hi\r\n");
  client.send("USER bob\r\n");
  EXPECT_EQ(client.readReply(), "331 Password?\r\n");
  client.send("PASS secret\r\n");
  EXPECT_EQ(client.readReply(), "230 In.\r\n");
  // Waiting for the script's end before stopping keeps `stop()` from cutting off its last step.
  ASSERT_TRUE(server.waitUntilScriptsDone(milliseconds(5000)));
  server.stop();
  EXPECT_TRUE(sentAsWritten(kTalk, server.commands()));
  EXPECT_TRUE(server.errors().empty()) << ::testing::PrintToString(server.errors());
}

// "USER bobby" begins with "USER bob", so a match on the prefix alone would wrongly accept it.
TEST(TranscriptTest, ALongerLineThanWrittenFailsItsStep) {
  ScriptedFtpServer server(kTalk.script());
  LoopbackClient client(server.port());
  client.readReply();
  client.send("USER bobby\r\n");
  // Waits for the command's arrival and not for the script's end, since this script cannot play
  // through.
  ASSERT_TRUE(server.waitForCommands(1, milliseconds(5000)));
  server.stop();
  ASSERT_EQ(server.errors().size(), 1u);
  EXPECT_NE(server.errors()[0].find("USER bobby"), std::string::npos) << server.errors()[0];
}

TEST(TranscriptTest, ADifferenceShowsBothListsWithTheFirstOneMarked) {
  EXPECT_TRUE(sentAsWritten(kTalk, {"USER bob", "PASS secret"}));
  // The second entry is one command with a line break inside. It must be shown escaped, so that
  // each row of the comparison stays on one line.
  const ::testing::AssertionResult other = sentAsWritten(kTalk, {"USER bob", "PASS other\r\nDELE x"});
  ASSERT_FALSE(other);
  const std::string shown = other.message();
  EXPECT_NE(shown.find("    \"USER bob\"      \"USER bob\"\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("  > \"PASS secret\"   \"PASS other\\r\\nDELE x\"\n"), std::string::npos) << shown;
  const ::testing::AssertionResult fewer = sentAsWritten(kTalk, {"USER bob"});
  ASSERT_FALSE(fewer);
  // A command that was never sent appears as a bare dash, without quotes, which keeps it apart
  // from an empty one.
  EXPECT_NE(std::string(fewer.message()).find("  > \"PASS secret\"   -\n"), std::string::npos) << fewer.message();
  // One command too many is a difference as well, even when all the written ones match.
  EXPECT_FALSE(sentAsWritten(kTalk, {"USER bob", "PASS secret", "QUIT"}));
}

}  // namespace
}  // namespace kestrel::test
