// How the session reaches a server: the bracketed IPv6 form of the host
// field, every address of a name tried in turn (IPv4 and IPv6) within one
// connect limit, and EPSV over IPv6 whatever FEAT says. Only loopback
// addresses are used: a dead address is a closed port or a listener whose
// queue is full (the kernel then drops the connect, which times out).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "ftp/server_addresses.h"
#include "tests/ftp/scripted_session_fixture.h"
#include "tests/support/scripted_ftp_server.h"

namespace kestrel::test {
namespace {

FtpScript plainLogin() {
  FtpScript script;
  script.send("220 ready\r\n")
      .respond("USER", "331 Password please\r\n")
      .respond("PASS", "230 Logged in\r\n")
      .respond("PWD", "257 \"/\" is the current directory\r\n");
  return script;
}

// The port a test asked for is held by someone else on that address.
struct PortTaken : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A socket bound to a loopback address and port: listening with its queue
// filled (connects to it are dropped), or not listening (connects refused).
class DeadAddress {
 public:
  enum class Kind { kRefuses, kSilent };
  DeadAddress(const std::string& address, uint16_t port, Kind kind) {
    const bool ipv6 = address.find(':') != std::string::npos;
    mFd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_storage storage{};
    socklen_t length = fill(address, port, ipv6, storage);
    if (::bind(mFd, reinterpret_cast<sockaddr*>(&storage), length) != 0) {
      ::close(mFd);
      throw PortTaken("bind " + address + ":" + std::to_string(port));
    }
    if (port == 0) {
      ::getsockname(mFd, reinterpret_cast<sockaddr*>(&storage), &length);
      mPort = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port
                         : reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
    } else {
      mPort = port;
    }
    if (kind == Kind::kRefuses) return;
    // A queue of one, taken by a connection nobody accepts: the kernel drops
    // every further connect attempt, so it waits for its time limit.
    if (::listen(mFd, 0) != 0) throw std::runtime_error("listen " + address);
    mFiller = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    length = fill(address, mPort, ipv6, storage);
    if (::connect(mFiller, reinterpret_cast<sockaddr*>(&storage), length) != 0)
      throw std::runtime_error("connect " + address);
  }
  ~DeadAddress() {
    if (mFiller >= 0) ::close(mFiller);
    ::close(mFd);
  }
  uint16_t port() const { return mPort; }

 private:
  static socklen_t fill(const std::string& address, uint16_t port, bool ipv6, sockaddr_storage& storage) {
    storage = sockaddr_storage{};
    if (ipv6) {
      auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
      in6->sin6_family = AF_INET6;
      in6->sin6_port = htons(port);
      inet_pton(AF_INET6, address.c_str(), &in6->sin6_addr);
      return sizeof *in6;
    }
    auto* in4 = reinterpret_cast<sockaddr_in*>(&storage);
    in4->sin_family = AF_INET;
    in4->sin_port = htons(port);
    inet_pton(AF_INET, address.c_str(), &in4->sin_addr);
    return sizeof *in4;
  }
  int mFd = -1;
  int mFiller = -1;
  uint16_t mPort = 0;
};

// The tests below bind, on one loopback, a port the kernel chose on the
// other; another test may hold that port there. Then `make` is tried again,
// with a port of its own choosing.
template <typename Make>
auto onAPortFreeOnBothLoopbacks(Make make) {
  for (int attempt = 1;; ++attempt) {
    try {
      return make();
    } catch (const PortTaken&) {
      if (attempt == 50) throw;
    }
  }
}

class ScriptedAddresses : public ScriptedSessionTest {
 protected:
  void TearDown() override {
    server_addresses::setResolverForTests(nullptr);
    ScriptedSessionTest::TearDown();
  }

  // The name "ftp.test" resolves to these addresses, in this order.
  void resolveTo(std::vector<std::string> addresses) {
    server_addresses::setResolverForTests([addresses](const std::string& host) {
      return host == "ftp.test" ? addresses : std::vector<std::string>{};
    });
  }
};

// FEAT refused (the script's 502): EPSV is still the only passive command
// sent, since PASV cannot name an IPv6 address.
TEST_F(ScriptedAddresses, TheBracketedIpv6FormConnectsAndListsOverEpsvWithoutFeat) {
  FtpScript script = plainLogin();
  script.respond("CWD /", "250 ok\r\n")
      .expect("EPSV")
      .epsv()
      .acceptData()
      .respond("LIST", "150 Here it comes\r\n")
      .dataSend("-rw-r--r--    1 1001     1001            4 Mar 04  2019 old.txt\r\n")
      .dataClose()
      .send("226 Done\r\n");
  ScriptedFtpServer server({script}, ScriptedFtpServer::Loopback::kIpv6);
  auto session = sessionAt("[::1]", server.port());
  ASSERT_EQ(session->connect(), 0) << SessionTestEnv::logText();
  DirEntryList entries;
  ASSERT_EQ(session->getDirectoryList("", entries), 1) << SessionTestEnv::logText()
                                                       << ::testing::PrintToString(server.errors());
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries.front().mName, "old.txt");
  const std::vector<std::string> sent = server.commands();
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "PASV"), 0) << ::testing::PrintToString(sent);
  EXPECT_TRUE(server.errors().empty()) << ::testing::PrintToString(server.errors());
}

TEST_F(ScriptedAddresses, ANameWithADeadAddressConnectsThroughTheNextOneOfEitherFamily) {
  const struct {
    const char* what;
    ScriptedFtpServer::Loopback live;
    const char* dead;
    const char* liveAddress;
  } cases[] = {
      {"dead IPv4 first, live IPv6", ScriptedFtpServer::Loopback::kIpv6, "127.0.0.1", "::1"},
      {"dead IPv6 first, live IPv4", ScriptedFtpServer::Loopback::kIpv4, "::1", "127.0.0.1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SessionTestEnv::reset();
    // Nothing listens on the other family's loopback at the server's port.
    auto [server, dead] = onAPortFreeOnBothLoopbacks([&] {
      auto live = std::make_unique<ScriptedFtpServer>(std::vector<FtpScript>{plainLogin()}, c.live);
      auto closed = std::make_unique<DeadAddress>(c.dead, live->port(), DeadAddress::Kind::kRefuses);
      return std::make_pair(std::move(live), std::move(closed));
    });
    resolveTo({c.dead, c.liveAddress});
    auto session = sessionAt("ftp.test", server->port());
    ASSERT_EQ(session->connect(), 0) << SessionTestEnv::logText();
    EXPECT_EQ(server->connectionsAccepted(), 1);
    const std::string live = std::string(c.live == ScriptedFtpServer::Loopback::kIpv6 ? "[::1]" : "127.0.0.1") +
                             ":" + std::to_string(server->port());
    EXPECT_TRUE(SessionTestEnv::logContains("connected to " + live)) << SessionTestEnv::logText();
    EXPECT_TRUE(SessionTestEnv::logContains("Connection refused")) << SessionTestEnv::logText();
  }
}

TEST_F(ScriptedAddresses, WhenNoAddressAnswersTheConnectFailsNamingEachOne) {
  auto [v4, v6] = onAPortFreeOnBothLoopbacks([] {
    auto first = std::make_unique<DeadAddress>("127.0.0.1", 0, DeadAddress::Kind::kRefuses);
    auto second = std::make_unique<DeadAddress>("::1", first->port(), DeadAddress::Kind::kRefuses);
    return std::make_pair(std::move(first), std::move(second));
  });
  resolveTo({"127.0.0.1", "::1"});
  auto session = sessionAt("ftp.test", v4->port());
  EXPECT_EQ(session->connect(), -1);
  const std::string port = std::to_string(v4->port());
  EXPECT_TRUE(SessionTestEnv::logContains("127.0.0.1:" + port + ": Connection refused")) << SessionTestEnv::logText();
  EXPECT_TRUE(SessionTestEnv::logContains("cannot connect to ftp.test (2 addresses tried): [::1]:" + port +
                                          ": Connection refused"))
      << SessionTestEnv::logText();

  resolveTo({});
  EXPECT_EQ(session->connect(), -1);
  EXPECT_TRUE(SessionTestEnv::logContains("cannot resolve the host name ftp.test")) << SessionTestEnv::logText();
}

// The first address takes the whole limit: the next one is not given a
// limit of its own, the connect ends as timed out.
TEST_F(ScriptedAddresses, OneConnectLimitCoversEveryAddress) {
  useShortTimeLimits(1);
  auto [server, silent] = onAPortFreeOnBothLoopbacks([] {
    auto live = std::make_unique<ScriptedFtpServer>(std::vector<FtpScript>{plainLogin()},
                                                    ScriptedFtpServer::Loopback::kIpv6);
    auto dropping = std::make_unique<DeadAddress>("127.0.0.2", live->port(), DeadAddress::Kind::kSilent);
    return std::make_pair(std::move(live), std::move(dropping));
  });
  resolveTo({"127.0.0.2", "::1"});
  auto session = sessionAt("ftp.test", server->port());
  EXPECT_EQ(session->connect(), -1);
  EXPECT_EQ(server->connectionsAccepted(), 0);
  EXPECT_TRUE(SessionTestEnv::logContains("no time left to try [::1]:" + std::to_string(server->port())))
      << SessionTestEnv::logText();
  EXPECT_EQ(session->lastResult().why(), ExchangeResult::Why::kTimedOut) << SessionTestEnv::logText();
}

}  // namespace
}  // namespace kestrel::test
