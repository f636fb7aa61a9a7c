// The scripted server against a raw socket client: it must send exactly what
// the script says, record every command, and always stop when told.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "loopback_client.h"
#include "tests/support/scripted_ftp_server.h"
#include "tests/support/test_certificate.h"

namespace kestrel::test {
namespace {

using std::chrono::milliseconds;
using Strings = std::vector<std::string>;

// The numbers 3 and 9 cut the greeting at two places, which makes three pieces. readsForLastLine
// adds up the reads for both lines of the reply, so it must reach at least 3.
TEST(ScriptedFtpServerTest, PlaysAChunkedGreetingAndRecordsCommands) {
  ScriptedFtpServer server(FtpScript()
                               .sendChunked("220-first\r\n220 second\r\n", {3, 9}, milliseconds(30))
                               .respond("USER", "331 Password?\r\n")
                               .respond("PASS", "230 In.\r\n"));
  LoopbackClient client(server.port());
  EXPECT_EQ(client.readReply(), "220-first\r\n220 second\r\n");
  EXPECT_GE(client.readsForLastLine(), 3) << "the greeting was not split across reads";
  // Commands are sent with a bare newline here and with CRLF below; the recorded text must contain
  // neither ending.
  client.send("USER bob\n");
  EXPECT_EQ(client.readReply(), "331 Password?\r\n");
  client.send("PASS secret\r\n");
  EXPECT_EQ(client.readReply(), "230 In.\r\n");
  client.send("NOOP\n");
  // NOOP lies beyond the script and gets no reply to wait for, so the test waits for the third
  // recorded command before stopping. Without this, stop() could come before the server has read
  // it.
  ASSERT_TRUE(server.waitForCommands(3, milliseconds(2000)));
  server.stop();
  EXPECT_EQ(server.commands(), (Strings{"USER bob", "PASS secret", "NOOP"}));
  EXPECT_TRUE(server.errors().empty());
  EXPECT_TRUE(server.allScriptsDone());
}

// The script waits for USER but receives AUTH TLS. The command is still recorded, which is what
// waitForCommands relies on, and it also gives one error naming it and leaves the script
// unfinished.
TEST(ScriptedFtpServerTest, RecordsAnUnexpectedCommandAsError) {
  ScriptedFtpServer server(FtpScript().send("220 hi\r\n").respond("USER", "331 ok\r\n"));
  LoopbackClient client(server.port());
  client.readReply();
  client.send("AUTH TLS\n");
  ASSERT_TRUE(server.waitForCommands(1, milliseconds(2000)));
  server.stop();
  ASSERT_EQ(server.errors().size(), 1u);
  EXPECT_NE(server.errors()[0].find("AUTH TLS"), std::string::npos) << server.errors()[0];
  EXPECT_FALSE(server.allScriptsDone());
}

// The 227 may name any address; the data listener is on 127.0.0.1 all the
// same, so a client that uses the control connection's peer reaches it.
TEST(ScriptedFtpServerTest, PassiveReplyNamesAForeignAddressButListensOnLoopback) {
  // An empty text in respond("PASV", "") sends nothing, so the 227 line from the following pasv()
  // step is the whole reply. The script plays a download and then an upload over two separate
  // passive listeners.
  ScriptedFtpServer server(FtpScript()
                               .send("220 hi\r\n")
                               .respond("PASV", "")
                               .pasv("192.0.2.7")
                               .respond("RETR f", "150 Here.\r\n")
                               .acceptData()
                               .dataSend("file body")
                               .dataClose()
                               .send("226 Done.\r\n")
                               .respond("PASV", "")
                               .pasv()
                               .respond("STOR g", "150 Go.\r\n")
                               .acceptData()
                               .dataReceiveAll()
                               .send("226 Stored.\r\n"));
  LoopbackClient client(server.port());
  client.readReply();
  client.send("PASV\n");
  std::string pasv = client.readReply();
  // A result of 0 means the reply starts with this text. The port numbers after the address vary
  // and are left open.
  EXPECT_EQ(pasv.find("227 Entering Passive Mode (192,0,2,7,"), 0u) << pasv;
  uint16_t port = pasvPort(pasv);
  ASSERT_NE(port, 0);
  // Connects before RETR is sent, whereas the upload below connects only after its 150 reply, so
  // both orders are covered.
  LoopbackClient data(port);
  client.send("RETR f\n");
  EXPECT_EQ(client.readReply(), "150 Here.\r\n");
  EXPECT_EQ(data.readAll(), "file body");
  EXPECT_EQ(client.readReply(), "226 Done.\r\n");

  client.send("PASV\n");
  std::string secondPasv = client.readReply();
  client.send("STOR g\n");
  EXPECT_EQ(client.readReply(), "150 Go.\r\n");
  {
    // The inner block closes the upload socket at its end. That close tells dataReceiveAll that
    // the data is complete; without it the 226 would not follow.
    LoopbackClient upload(pasvPort(secondPasv));
    upload.send("uploaded bytes");
  }
  EXPECT_EQ(client.readReply(), "226 Stored.\r\n");
  server.stop();
  EXPECT_EQ(server.receivedData(), (Strings{"uploaded bytes"}));
  // The message is evaluated only when the check fails, so errors()[0] is not touched while the
  // list is empty.
  EXPECT_TRUE(server.errors().empty()) << server.errors()[0];
}

// Control and data each get their own handshake. The 234 must be read in the clear before
// startTls, and the data connection is opened in the clear and encrypted only after the 150,
// matching the acceptData(true) step that follows the LIST reply.
TEST(ScriptedFtpServerTest, SpeaksTlsOnControlAndData) {
  ScriptedFtpServer server(FtpScript()
                               .send("220 hi\r\n")
                               .respond("AUTH TLS", "234 Go ahead.\r\n")
                               .startTls()
                               .respond("PASV", "")
                               .pasv()
                               .respond("LIST", "150 Listing.\r\n")
                               .acceptData(true)
                               .dataSend("-rw-r--r-- 1 u g 1 Jan 01 2020 a\r\n")
                               .dataClose()
                               .send("226 Done.\r\n"));
  LoopbackClient client(server.port());
  client.readReply();
  client.send("AUTH TLS\n");
  EXPECT_EQ(client.readReply(), "234 Go ahead.\r\n");
  ASSERT_TRUE(client.startTls());
  EXPECT_EQ(client.peerFingerprint(), testCertificate().sha1Fingerprint);
  client.send("PASV\n");
  uint16_t port = pasvPort(client.readReply());
  LoopbackClient data(port);
  client.send("LIST\n");
  EXPECT_EQ(client.readReply(), "150 Listing.\r\n");
  ASSERT_TRUE(data.startTls());
  EXPECT_EQ(data.readAll(), "-rw-r--r-- 1 u g 1 Jan 01 2020 a\r\n");
  EXPECT_EQ(client.readReply(), "226 Done.\r\n");
  server.stop();
  EXPECT_TRUE(server.errors().empty()) << server.errors()[0];
}

// The code and text are joined into a complete line: 530 and "Not logged in." become "530 Not
// logged in." with CRLF. Reading each reply before the next command ties every reply to its
// command.
TEST(ScriptedFtpServerTest, RepliesToEverythingWithTheGivenCode) {
  ScriptedFtpServer server(FtpScript().send("220 hi\r\n").replyToEverything(530, "Not logged in."));
  LoopbackClient client(server.port());
  client.readReply();
  for (const char* command : {"USER a\n", "PWD\n", "QUIT\n"}) {
    client.send(command);
    EXPECT_EQ(client.readReply(), "530 Not logged in.\r\n");
  }
  server.stop();
  EXPECT_EQ(server.commands(), (Strings{"USER a", "PWD", "QUIT"}));
}

// Each connection takes the next script in the list. The blocks close one client before the next
// connects, so the order is fixed, and the third connection is counted although only two scripts
// exist.
TEST(ScriptedFtpServerTest, ClosesControlAndServesConnectionsInTurn) {
  ScriptedFtpServer server(
      std::vector<FtpScript>{FtpScript().send("421 Busy.\r\n").closeControl(), FtpScript().send("220 hi\r\n")});
  {
    LoopbackClient first(server.port());
    EXPECT_EQ(first.readAll(), "421 Busy.\r\n");  // readAll ends only at the close
  }
  {
    LoopbackClient second(server.port());
    EXPECT_EQ(second.readReply(), "220 hi\r\n");
    EXPECT_TRUE(server.waitUntilScriptsDone(milliseconds(2000)));
  }
  {
    LoopbackClient third(server.port());  // beyond the scripts: closed at once
    EXPECT_EQ(third.readAll(milliseconds(2000)), "");
  }
  EXPECT_EQ(server.connectionsAccepted(), 3);
}

// The first read gives up after 100 ms, within the 300 ms of silence. A time-out leaves the
// connection usable, so the second read gets the whole greeting.
TEST(ScriptedFtpServerTest, SilenceHoldsTheReplyBack) {
  ScriptedFtpServer server(FtpScript().silence(milliseconds(300)).send("220 late\r\n"));
  LoopbackClient client(server.port());
  EXPECT_EQ(client.readReply(milliseconds(100)), "");
  EXPECT_EQ(client.readReply(milliseconds(2000)), "220 late\r\n");
}

// stop() must return whatever the script is blocked on.
TEST(ScriptedFtpServerTest, StopUnblocksEveryWait) {
  // Each script blocks on something different: a timer, a command, a data connection and a TLS
  // handshake. The 60-second limit for the data connection is far above the one second allowed
  // below, so its expiry cannot make the test pass.
  std::vector<FtpScript> blocked = {
      FtpScript().silenceForever(),
      FtpScript().expect("USER"),
      FtpScript().pasv().acceptData(false, milliseconds(60000)),
      FtpScript().startTls(),  // the client never says hello
  };
  for (size_t i = 0; i < blocked.size(); ++i) {
    SCOPED_TRACE(i);
    ScriptedFtpServer server(blocked[i]);
    LoopbackClient client(server.port());
    // Stopped while it waits in the script's last step.
    const size_t steps = blocked[i].steps().size();
    // With several steps, all but the last must have been played before stop() is called. A
    // single-step script has no earlier step to wait for, so the other branch polls until the
    // connection is accepted.
    if (steps > 1) {
      ASSERT_TRUE(server.waitUntilPlayed(0, steps - 1, milliseconds(10000)));
    } else {
      const auto deadline = std::chrono::steady_clock::now() + milliseconds(10000);
      while (server.connectionsAccepted() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(milliseconds(5));
      ASSERT_EQ(server.connectionsAccepted(), 1);
    }
    auto start = std::chrono::steady_clock::now();
    server.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(1000));
  }
  ScriptedFtpServer idle(FtpScript().send("220 hi\r\n"));  // no client at all
  // Stopping must also work while no client has connected, and a second call must do no harm.
  idle.stop();
  idle.stop();
}

}  // namespace
}  // namespace kestrel::test
