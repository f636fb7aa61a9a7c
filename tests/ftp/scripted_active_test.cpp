// Active data connections against the scripted server: only the server's
// own address may connect (another loopback address is closed unread while
// the real connection is still awaited), the listener goes with its
// exchange however that ends, a port range with no free port fails with a
// clear line, and an automatic session goes active once passive fails.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/ftp/session_data_connection.h"
#include "platform/host_abi.h"
#include "tests/ftp/scripted_session_fixture.h"
#include "tests/support/file_contents.h"
#include "tests/support/login_script.h"
#include "tests/support/port_block.h"
#include "tests/support/scripted_ftp_server.h"

namespace kestrel::test {
namespace {

using namespace std::chrono_literals;

// One file in the long form of a Unix listing. The tests rely on it giving exactly one entry,
// named f.bin.
constexpr char kListing[] = "-rw-r--r--    1 1001     1001           11 Mar 04  2019 f.bin\r\n";

// The port a "PORT h1,h2,h3,h4,p1,p2" line names, 0 when none.
uint16_t portOf(const std::vector<std::string>& commands) {
  // Gives the first PORT in the list, so when several sessions share a server it is the earliest
  // one that announced a port.
  for (const std::string& line : commands) {
    unsigned f[6];
    // All six numbers must be read. The last two are the high and low byte of the port: 19,137
    // gives 19 * 256 + 137 = 5001.
    if (std::sscanf(line.c_str(), "PORT %u,%u,%u,%u,%u,%u", &f[0], &f[1], &f[2], &f[3], &f[4], &f[5]) == 6)
      return static_cast<uint16_t>(f[4] * 256 + f[5]);
  }
  return 0;
}

// Something on 127.0.0.1 accepts connections at `port`.
bool listens(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  // Loopback refuses at once when nobody listens, so there is no wait. A socket that could not be
  // made also ends as false, because connect fails on it.
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

// A listening socket on 127.0.0.1 that holds a port for the test: `wanted`,
// or one the system chooses.
struct HeldPort {
  // If any step fails, fd is -1 afterwards, and callers have to check it: port may still hold the
  // wanted number then.
  explicit HeldPort(uint16_t wanted = 0) {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(wanted);
    socklen_t length = sizeof address;
    // A connection of an earlier test may have left the port in TIME_WAIT;
    // a listener on it still keeps every other listener out.
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // The order matters: getsockname comes after bind, because with `wanted` 0 the system picks
    // the port there and only this call tells which one it was.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd, 1) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      release();
    port = ntohs(address.sin_port);
  }
  ~HeldPort() { release(); }
  void release() {
    if (fd >= 0) ::close(fd);
    // Makes a second release harmless. The destructor runs after an early release too, and by then
    // the same descriptor number may belong to another socket.
    fd = -1;
  }
  int fd = -1;
  uint16_t port = 0;
};

// The server's side of one active listing after the client's PORT.
FtpScript& activeListing(FtpScript& script) {
  // Appends to the script it is given and returns that script, so calls can be chained. The LIST
  // must come after PORT, and the server connects before it sends its 150. Any CWD has to be in
  // the script already.
  return script.expectPort()
      .expect("LIST")
      .connectData()
      .send("150 Here it comes\r\n")
      .dataSend(kListing)
      .dataClose()
      .send("226 Transfer complete\r\n");
}

class ScriptedActive : public ScriptedLocalFolderTest {
 protected:
  void SetUp() override {
    ScriptedLocalFolderTest::SetUp();
    // Set after the base class has done its own setup. A test that needs another limit calls this
    // again, as the time-out test does.
    useShortTimeLimits(5);
  }

  // Active is only the default: the automatic test passes its own mode. The two zeros stand where
  // other tests give the lowest and highest port of a range, and the last argument is the address
  // to announce.
  std::unique_ptr<FtpSession> activeSession(const ScriptedFtpServer& server,
                                            DataConnectionOptions options = DataConnectionOptions(
                                                DataConnectionMode::active, 0, 0, "")) {
    auto session = sessionFor(server);
    // Before connect(), so the mode is settled by the time the session logs in.
    useDataConnection(*session, options);
    EXPECT_EQ(session->connect(), 0) << SessionTestEnv::logText();
    return session;
  }
};

// Runs a listing, a download and an upload through the same script, in which a stranger reaches
// the port before the server does. Each must end with its full data, which shows that the listener
// stayed open after turning the first connection away.
TEST_F(ScriptedActive, OnlyTheServersConnectionIsTakenForListingsDownloadsAndUploads) {
  struct Case {
    const char* what;
    const char* command;
    // `data` adds what the server does on the data connection, and `run` is the client's side,
    // with its checks.
    std::function<void(FtpScript&)> data;
    std::function<void(FtpSession&, const ScriptedFtpServer&)> run;
  };
  // Declared before the table because the lambdas hold it by reference. The upload reads it from
  // the file, and the other end must receive the same 100000 bytes.
  const std::string content = patterned(100000);
  writeFile(local("up.bin"), content);
  const Case cases[] = {
      {"listing", "LIST", [](FtpScript& s) { s.dataSend(kListing).dataClose(); },
       [](FtpSession& session, const ScriptedFtpServer&) {
         DirEntryList entries;
         ASSERT_EQ(session.getDirectoryList("", entries), 1) << SessionTestEnv::logText();
         ASSERT_EQ(entries.size(), 1u);
         EXPECT_EQ(entries.front().mName, "f.bin");
       }},
      {"download", "RETR f.bin", [&](FtpScript& s) { s.dataSend(content).dataClose(); },
       [&](FtpSession& session, const ScriptedFtpServer&) {
         ASSERT_EQ(session.GetFile("f.bin", local("f.bin"), host::kCopyOverwrite, nullptr), 0)
             << SessionTestEnv::logText();
         EXPECT_TRUE(readFile(local("f.bin")) == content);
       }},
      {"upload", "STOR up.bin", [](FtpScript& s) { s.dataReceiveAll(); },
       [&](FtpSession& session, const ScriptedFtpServer& server) {
         ASSERT_EQ(session.PutFile("up.bin", local("up.bin"), 0), 0) << SessionTestEnv::logText();
         // Exactly one stream: the refused connection must not have left one of its own.
         ASSERT_EQ(server.receivedData().size(), 1u);
         EXPECT_TRUE(server.receivedData()[0] == content);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SessionTestEnv::reset();
    FtpScript script = loginScript();
    script.respond("CWD /home/ftp", "250 ok\r\n")
        .expectPort()
        .expect(c.command)
        // Someone else on this machine reaches the port first.
        .connectDataRefused("127.0.0.2")
        .connectData()
        .send("150 Here it comes (100000 bytes)\r\n");
    // The data steps go between the 150 and the 226, so the script is put together in three parts
    // and is complete before the server is made.
    c.data(script);
    script.send("226 Transfer complete\r\n");
    ScriptedFtpServer server(script);
    auto session = activeSession(server);
    c.run(*session, server);
    EXPECT_TRUE(server.errors().empty()) << ::testing::PrintToString(server.errors());
    EXPECT_TRUE(SessionTestEnv::logContains("a data connection from 127.0.0.2 is not from the server (127.0.0.1); "
                                            "closed unread"))
        << SessionTestEnv::logText();
    // A session set to active must not even try passive.
    for (const std::string& line : server.commands()) EXPECT_NE(line, "PASV");
  }
}

// Ends a download in three ways: by a refusal, by a time-out and by the user. After each, the port
// named in PORT must no longer accept connections.
TEST_F(ScriptedActive, TheListenerEndsWithItsExchange) {
  struct Case {
    const char* what;
    std::function<void(FtpScript&)> after;  // after the client's RETR
    const char* logged;
  };
  // The cancelled row sends up to the point where the client closes, then expects ABOR and gives
  // two replies, 426 and 226. Both must be read before the NOOP, or its 200 would be out of step.
  // The ABOR literal is split because its "A" and "B" would otherwise be read as part of the hex
  // escape.
  const Case cases[] = {
      {"the server cannot connect", [](FtpScript& s) { s.send("425 Can't open data connection\r\n"); },
       "425 Can't open data connection"},
      // The server says it begins but never connects; it stays silent.
      {"no connection in time", [](FtpScript& s) { s.send("150 Here it comes\r\n"); },
       "no data connection came from the server within 2 s"},
      {"cancelled", [](FtpScript& s) {
         s.connectData()
             .send("150 Here it comes\r\n")
             .dataSendUntilClosed(std::string(1 << 20, 'x'))
             .expect("\xFF\xF4\xFF\xF2" "ABOR")
             .send("426 Aborted\r\n226 Abort ok\r\n")
             .respond("NOOP", "200 ok\r\n");
       },
       "cancelled by the user"},
  };
  // The time-out case waits out the accept limit and then the reply limit.
  useShortTimeLimits(2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SessionTestEnv::reset();
    FtpScript script = loginScript();
    script.respond("CWD /home/ftp", "250 ok\r\n").expectPort().expect("RETR f.bin");
    c.after(script);
    ScriptedFtpServer server(script);
    auto session = activeSession(server);
    // Returning true cancels the transfer. It is set for each row, but in the first two no data
    // connection is made, so they must end for their own reason and not as cancelled.
    SessionTestEnv::onProgress([](int) { return true; });
    EXPECT_NE(session->GetFile("f.bin", local("f.bin"), host::kCopyOverwrite, nullptr), 0);
    // The hook is shared through SessionTestEnv, so it is taken out before anything else runs.
    SessionTestEnv::onProgress(nullptr);
    EXPECT_TRUE(SessionTestEnv::logContains(c.logged)) << SessionTestEnv::logText();
    const uint16_t port = portOf(server.commands());
    // Without a port the next check would mean nothing: listens(0) is false as well.
    ASSERT_NE(port, 0) << ::testing::PrintToString(server.commands());
    // The session is still alive here, so it is the end of the exchange that must have closed the
    // listener, not the session's destructor.
    EXPECT_FALSE(listens(port)) << "the listener outlived its exchange";
  }
}

TEST_F(ScriptedActive, ARangeWithNoFreePortFailsWithAClearLineAndAFreeOneIsTaken) {
  // A block of ports no other test takes meanwhile, every one held here.
  PortBlock block;
  // Held through pointers, so a growing vector moves only the pointers; a copied HeldPort would
  // close its descriptor twice.
  std::vector<std::unique_ptr<HeldPort>> held;
  // Counts in 32 bits because the last port is included: a 16-bit counter could not get past
  // 65535, and the loop would not end if the block reached that far.
  for (uint32_t port = block.first(); port <= block.last(); ++port) {
    held.push_back(std::make_unique<HeldPort>(static_cast<uint16_t>(port)));
    // One port not held would be enough for the session to find a free one and spoil the first
    // half of the test.
    ASSERT_NE(held.back()->fd, -1) << "port " << port;
  }
  const uint16_t low = block.first();
  const uint16_t high = block.last();
  FtpScript full = loginScript();
  // Ends after the CWD: with no port to listen on, the client has nothing to announce and must not
  // get as far as PORT or LIST.
  full.respond("CWD /home/ftp", "250 ok\r\n");
  FtpScript freed = loginScript();
  activeListing(freed.respond("CWD /home/ftp", "250 ok\r\n"));
  // One script for each control connection, in this order: the first session meets the full range,
  // the second the freed port.
  ScriptedFtpServer server(std::vector<FtpScript>{full, freed});

  {
    auto session = activeSession(server, DataConnectionOptions(DataConnectionMode::active, low, high, ""));
    DirEntryList entries;
    // Here -1 is the failed listing and 1 the good one, so the result must be compared and not
    // taken as true or false.
    EXPECT_EQ(session->getDirectoryList("", entries), -1);
    const std::string line = "no port of " + std::to_string(low) + "-" + std::to_string(high) + " is free on 127.0.0.1";
    EXPECT_TRUE(SessionTestEnv::logContains(line)) << SessionTestEnv::logText();
    for (const std::string& command : server.commands()) EXPECT_NE(command.compare(0, 4, "PORT"), 0) << command;
  }
  HeldPort& freedPort = *held[5];
  freedPort.release();
  auto session = activeSession(server, DataConnectionOptions(DataConnectionMode::active, low, high, ""));
  DirEntryList entries;
  EXPECT_EQ(session->getDirectoryList("", entries), 1) << SessionTestEnv::logText();
  // The first session sent no PORT, so the one found here is the second session's. held[5] was
  // opened on first() + 5, the only port of the range that is free now.
  EXPECT_EQ(portOf(server.commands()), block.first() + 5);
  EXPECT_TRUE(server.errors().empty()) << ::testing::PrintToString(server.errors());
}

// The first session announces a usable address and the second a host name. The name must be turned
// down before any PORT goes out, so the second script stops after the CWD.
TEST_F(ScriptedActive, AnAddressToAnnounceIsNamedInPortAndMustBeAnAddress) {
  FtpScript announced = loginScript();
  announced.respond("CWD /home/ftp", "250 ok\r\n")
      .expectPort()
      .expect("LIST")
      // To the announced address, from the server's own.
      .connectData(false, "127.0.0.1")
      .send("150 Here it comes\r\n")
      .dataSend(kListing)
      .dataClose()
      .send("226 Transfer complete\r\n");
  FtpScript unusable = loginScript();
  unusable.respond("CWD /home/ftp", "250 ok\r\n");
  ScriptedFtpServer server(std::vector<FtpScript>{announced, unusable});
  {
    // Behind NAT the address is not the control connection's; here it is
    // another loopback address, so that the scripted server can reach it.
    auto session = activeSession(server, DataConnectionOptions(DataConnectionMode::active, 0, 0, "127.0.0.3"));
    DirEntryList entries;
    EXPECT_EQ(session->getDirectoryList("", entries), 1) << SessionTestEnv::logText();
    const std::vector<std::string> commands = server.commands();
    // Compares the first 14 characters, which is the length of "PORT 127,0,0,3"; the two port
    // numbers after it vary from run to run.
    EXPECT_TRUE(std::any_of(commands.begin(), commands.end(),
                            [](const std::string& line) { return line.compare(0, 14, "PORT 127,0,0,3") == 0; }))
        << ::testing::PrintToString(commands);
  }
  // The first session did send a PORT, so only the commands after this count are searched for one
  // from the second.
  const size_t sent = server.commands().size();
  auto session = activeSession(server, DataConnectionOptions(DataConnectionMode::active, 0, 0, "gateway.example"));
  DirEntryList entries;
  EXPECT_EQ(session->getDirectoryList("", entries), -1);
  EXPECT_TRUE(SessionTestEnv::logContains("the address to announce, gateway.example, is not an IPv4 or IPv6 address"))
      << SessionTestEnv::logText();
  const std::vector<std::string> commands = server.commands();
  for (size_t i = sent; i < commands.size(); ++i) EXPECT_NE(commands[i].compare(0, 4, "PORT"), 0) << commands[i];
  EXPECT_TRUE(server.errors().empty()) << ::testing::PrintToString(server.errors());
}

TEST_F(ScriptedActive, AnAutomaticSessionGoesActiveOnceWhenPassiveFails) {
  // Taking a port and letting it go gives a number on which nobody listens, so a passive
  // connection to it is refused at once.
  HeldPort closed;
  const uint16_t nobody = closed.port;
  closed.release();
  struct Case {
    const char* what;
    std::function<void(FtpScript&)> passive;
    const char* why;
  };
  const Case cases[] = {
      {"PASV refused", [](FtpScript& s) { s.respond("PASV", "502 Passive mode not allowed\r\n"); },
       "the server refused PASV (502 Passive mode not allowed)"},
      {"the passive connection cannot be made",
       [&](FtpScript& s) { s.expect("PASV").pasv("127.0.0.1", nobody); },
       "a passive data connection could not be made"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SessionTestEnv::reset();
    FtpScript script = loginScript();
    script.respond("CWD /home/ftp", "250 ok\r\n");
    c.passive(script);
    // The script holds one passive attempt and then two active listings. If the second listing
    // tried PASV again, it would not match the script and would show up in server.errors().
    for (int listing = 0; listing < 2; ++listing) activeListing(script);
    ScriptedFtpServer server(script);
    auto session = activeSession(server, DataConnectionOptions(DataConnectionMode::automatic, 0, 0, ""));
    for (int listing = 0; listing < 2; ++listing) {
      DirEntryList entries;
      EXPECT_EQ(session->getDirectoryList("", entries), 1) << SessionTestEnv::logText();
      EXPECT_EQ(entries.size(), 1u);
    }
    EXPECT_TRUE(server.errors().empty()) << ::testing::PrintToString(server.errors());
    // Counts lines instead of using logContains(), because the switch must be logged once and not
    // again for the second listing.
    size_t lines = 0;
    for (const std::string& line : SessionTestEnv::logLines())
      if (line.find(std::string(c.why) + "; using active data connections for the rest of the session") !=
          std::string::npos)
        ++lines;
    EXPECT_EQ(lines, 1u) << SessionTestEnv::logText();
  }
}

}  // namespace
}  // namespace kestrel::test
