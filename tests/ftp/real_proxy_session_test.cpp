// The session through real proxies to vsftpd, plain and with AUTH TLS and
// protected data: microsocks for SOCKS5, tinyproxy for HTTP CONNECT,
// proftpd's mod_proxy for USER@HOST (TLS ends there; it goes on to vsftpd in
// the clear, see RealProxyOptions::tls), danted for SOCKS4 by address (it
// does not resolve SOCKS4A names). The proxies make their outgoing
// connections from 127.0.0.3: vsftpd's log names the peer of every control
// connection, and vsftpd takes a data connection only from the control
// connection's peer, so a listing or transfer that works shows its data
// connection came through the proxy as well.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "ftp/server_addresses.h"
#include "tests/ftp/proxied_session.h"
#include "tests/ftp/session_test_env.h"
#include "tests/support/real_ftp_server.h"
#include "tests/support/port_block.h"
#include "tests/support/real_proxy.h"
#include "tests/support/test_certificate.h"
#include "ui/TrustedCertificates.h"
#include "ui/confirm_server_certificate.h"

namespace kestrel::test {
namespace {

const char* const kProxyUser = "proxyuser";
const char* const kProxyPassword = "Proxy-Pw-7";
// The server's name, which only the proxy may resolve.
const char* const kServerName = "localhost";

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string patterned(size_t size) {
  std::string data(size, '\0');
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
  return data;
}

// The peer of every control connection vsftpd logged.
std::vector<std::string> connectedClients(const RealFtpServer& server) {
  const std::string log = server.readLog();
  static const std::regex kConnect("CONNECT: Client \"([^\"]+)\"");
  std::vector<std::string> clients;
  for (auto it = std::sregex_iterator(log.begin(), log.end(), kConnect); it != std::sregex_iterator(); ++it)
    clients.push_back((*it)[1]);
  return clients;
}

// Every port the server may be reached at: control and passive.
std::vector<uint16_t> serverPorts(const RealFtpServer& server) {
  std::vector<uint16_t> ports{server.port()};
  for (unsigned p = server.passivePortLow(); p <= server.passivePortHigh(); ++p) ports.push_back(static_cast<uint16_t>(p));
  return ports;
}

// A session whose certificate check notes whom it was asked about.
struct ProxiedSession {
  std::unique_ptr<CConnectionMetadata> record;
  std::unique_ptr<FtpSession> session;
  std::vector<ServerIdentity> checked;
  std::vector<std::string> fingerprints;  // of the certificates checked
};

std::unique_ptr<ProxiedSession> proxiedSession(const RealFtpServer& server, ConnectionType type,
                                               const ProxySettings& proxy, const char* host = kServerName) {
  auto made = std::make_unique<ProxiedSession>();
  made->record = makeRecord(host, server.port(), server.user(), server.password(), type);
  ServerCertificateCheck question = certificateQuestion(std::make_shared<TrustedCertificates>(""));
  ProxiedSession* self = made.get();
  made->session = makeProxiedSession(SessionTestEnv::callbacks(), made->record.get(), proxy, [self, question](ssl_st* ssl, const ServerIdentity& identity) {
    self->checked.push_back(identity);
    self->fingerprints.push_back(peerFingerprint(ssl));
    return question(ssl, identity);
  });
  return made;
}

ProxySettings proxyOf(ProxyKind type, uint16_t port, const std::string& user = kProxyUser,
                      const std::string& password = kProxyPassword) {
  ProxySettings proxy;
  proxy.type = type;
  proxy.host = RealProxy::kListenAddress;
  proxy.port = port;
  proxy.username = user;
  proxy.password = password;
  return proxy;
}

// The client knows the proxy's address and nothing else: a lookup of the
// server's name here would fail the connect.
void onlyTheProxyResolves() {
  server_addresses::setResolverForTests([](const std::string& host) {
    return host == RealProxy::kListenAddress ? std::vector<std::string>{host} : std::vector<std::string>{};
  });
}

struct ProxyCase {
  ProxyProgram program;
  ConnectionType type;
  // The server as the record names it: a name only the proxy resolves, or
  // an address for a proxy that resolves nothing.
  const char* host = kServerName;
};

ProxyKind typeOf(ProxyProgram program) {
  switch (program) {
    case ProxyProgram::Microsocks: return ProxyKind::kSocks5;
    case ProxyProgram::Tinyproxy: return ProxyKind::kHttp;
    case ProxyProgram::FtpProxy: return ProxyKind::kUserAtHost;
    case ProxyProgram::Dante: return ProxyKind::kSocks4a;
  }
  return ProxyKind::kNone;
}

std::string caseName(const ::testing::TestParamInfo<ProxyCase>& info) {
  const char* names[] = {"Socks5", "HttpConnect", "UserAtHost", "Socks4"};
  return std::string(names[static_cast<int>(info.param.program)]) +
         (info.param.type == NONE ? "_Plain" : "_AuthTlsSecure");
}



class ThroughRealProxy : public ::testing::TestWithParam<ProxyCase> {
 protected:
  void SetUp() override {
    SessionTestEnv::reset();
    SessionTestEnv::answerCertificate(true);
    onlyTheProxyResolves();
    RealFtpServerOptions options;
    // TLS through an FTP proxy ends at the proxy, which goes on to the
    // server in the clear (RealProxyOptions::tls says why).
    options.security = GetParam().type == NONE || GetParam().program == ProxyProgram::FtpProxy
                           ? FtpSecurity::Plain
                           : FtpSecurity::ExplicitTlsSecureData;
    mServer = std::make_unique<RealFtpServer>(options);
    RealProxyOptions proxy;
    proxy.program = GetParam().program;
    // The FTP proxy passes the login on to the server: it has none of its
    // own; danted runs without one.
    if (proxy.program == ProxyProgram::Microsocks || proxy.program == ProxyProgram::Tinyproxy) {
      proxy.username = kProxyUser;
      proxy.password = kProxyPassword;
    }
    if (proxy.program == ProxyProgram::Tinyproxy) proxy.connectPorts = serverPorts(*mServer);
    proxy.tls = GetParam().type != NONE;
    mProxy = std::make_unique<RealProxy>(proxy);
    mSession = proxiedSession(*mServer, GetParam().type,
                              proxyOf(typeOf(proxy.program), mProxy->port(), proxy.username, proxy.password),
                              GetParam().host);
    mLocalDir = mServer->rootDir() + "/../local-" + std::to_string(::getpid());
    ::mkdir(mLocalDir.c_str(), 0700);
  }
  void TearDown() override {
    mSession.reset();
    server_addresses::setResolverForTests(nullptr);
    if (HasFailure())
      std::cerr << "host log:\n" << SessionTestEnv::logText() << "server log:\n" << mServer->readLog()
                << "proxy log:\n" << mProxy->readLog();
  }

  std::unique_ptr<RealFtpServer> mServer;
  std::unique_ptr<RealProxy> mProxy;
  std::unique_ptr<ProxiedSession> mSession;
  std::string mLocalDir;
};

TEST_P(ThroughRealProxy, ListsAndTransfersByteForByteWithEveryConnectionFromTheProxy) {
  FtpSession& session = *mSession->session;
  ASSERT_EQ(session.connect(), 0) << SessionTestEnv::logText();
  session.setTransferType("I");
  mServer->makeDir("sub");
  mServer->putFile("listed.txt", "x");

  DirEntryList entries;
  ASSERT_EQ(session.getDirectoryList("", entries), 1);
  std::vector<std::string> names;
  for (const DirEntry& entry : entries) names.push_back(entry.mName);
  EXPECT_NE(std::find(names.begin(), names.end(), "listed.txt"), names.end()) << ::testing::PrintToString(names);

  for (size_t size : {size_t(0), size_t(1), size_t(3 * 1024 * 1024 + 7)}) {
    SCOPED_TRACE("size " + std::to_string(size));
    const std::string data = patterned(size);
    const std::string remote = "down-" + std::to_string(size) + ".bin";
    mServer->putFile(remote, data);
    const std::string local = mLocalDir + "/" + remote;
    ASSERT_EQ(session.GetFile(remote, local, 1, nullptr), 0);
    EXPECT_TRUE(readFile(local) == data);
    ASSERT_EQ(session.PutFile("sub/up-" + std::to_string(size) + ".bin", local, 0), 0);
    EXPECT_TRUE(readFile(mServer->rootDir() + "/sub/up-" + std::to_string(size) + ".bin") == data);
  }

  const std::vector<std::string> clients = connectedClients(*mServer);
  ASSERT_FALSE(clients.empty()) << mServer->readLog();
  for (const std::string& client : clients) EXPECT_EQ(client, RealProxy::kOutgoingAddress);
  // Through a tunnel the TLS peer is the server: its certificate is
  // checked against the server's name, never the proxy's. Through an FTP
  // proxy the peer is the proxy, with a certificate of its own, checked
  // against the proxy's name, and the log says so.
  const bool ftpProxy = GetParam().program == ProxyProgram::FtpProxy;
  if (GetParam().type != NONE) {
    ASSERT_FALSE(mSession->checked.empty());
    for (const ServerIdentity& identity : mSession->checked) {
      EXPECT_EQ(identity.host, ftpProxy ? RealProxy::kListenAddress : GetParam().host);
      EXPECT_EQ(identity.port, ftpProxy ? mProxy->port() : mServer->port());
    }
    const TestCertificate& presented = ftpProxy ? otherTestCertificate() : mServer->certificate();
    for (const std::string& fingerprint : mSession->fingerprints) EXPECT_EQ(fingerprint, presented.sha1Fingerprint);
    EXPECT_EQ(SessionTestEnv::logContains("the TLS peer is the FTP proxy: its certificate is checked against the "
                                          "name 127.0.0.2, not localhost"),
              ftpProxy)
        << SessionTestEnv::logText();
  } else {
    EXPECT_TRUE(mSession->checked.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Proxies, ThroughRealProxy,
                         ::testing::Values(ProxyCase{ProxyProgram::Microsocks, NONE},
                                           ProxyCase{ProxyProgram::Microsocks, AUTH_TLS_SECURE},
                                           ProxyCase{ProxyProgram::Tinyproxy, NONE},
                                           ProxyCase{ProxyProgram::Tinyproxy, AUTH_TLS_SECURE},
                                           ProxyCase{ProxyProgram::FtpProxy, NONE},
                                           ProxyCase{ProxyProgram::FtpProxy, AUTH_TLS_SECURE},
                                           ProxyCase{ProxyProgram::Dante, NONE, "127.0.0.1"},
                                           ProxyCase{ProxyProgram::Dante, AUTH_TLS_SECURE, "127.0.0.1"}),
                         caseName);

// A proxy that says no, or is not there: the session fails with a line
// naming the proxy, and nothing reaches the server, directly or otherwise.
class RealProxyRefusal : public ::testing::Test {
 protected:
  void SetUp() override {
    SessionTestEnv::reset();
    useShortTimeLimits(10);
    onlyTheProxyResolves();
    mServer = std::make_unique<RealFtpServer>(RealFtpServerOptions{});
  }
  void TearDown() override {
    server_addresses::setResolverForTests(nullptr);
    restoreTimeLimits();
    if (HasFailure()) {
      std::cerr << "host log:\n" << SessionTestEnv::logText() << "server log:\n" << mServer->readLog();
      if (mProxy) std::cerr << "proxy log:\n" << mProxy->readLog();
    }
  }
  void startProxy(ProxyProgram program, std::vector<uint16_t> connectPorts = {}) {
    RealProxyOptions options;
    options.program = program;
    options.username = kProxyUser;
    options.password = kProxyPassword;
    options.connectPorts = std::move(connectPorts);
    mProxy = std::make_unique<RealProxy>(options);
  }
  // Connects through `proxy` and expects the failure `line`.
  void expectRefused(const ProxySettings& proxy, const std::string& line) {
    std::unique_ptr<ProxiedSession> made = proxiedSession(*mServer, NONE, proxy);
    EXPECT_EQ(made->session->connect(), -1);
    // The result names the proxy too: the host's message is made of it.
    EXPECT_EQ(made->session->lastResult().why(), ExchangeResult::Why::kProxy);
    EXPECT_NE(made->session->lastResult().text().find("through " + proxy.describe() + ": "), std::string::npos)
        << made->session->lastResult().text();
    EXPECT_TRUE(SessionTestEnv::logContains(line)) << SessionTestEnv::logText();
    EXPECT_TRUE(connectedClients(*mServer).empty()) << mServer->readLog();
  }

  std::unique_ptr<RealFtpServer> mServer;
  std::unique_ptr<RealProxy> mProxy;
};

TEST_F(RealProxyRefusal, Socks5WrongPassword) {
  startProxy(ProxyProgram::Microsocks);
  expectRefused(proxyOf(ProxyKind::kSocks5, mProxy->port(), kProxyUser, "wrong"),
                "cannot connect to the SOCKS5 proxy 127.0.0.2:" + std::to_string(mProxy->port()) +
                    ": 127.0.0.2:" + std::to_string(mProxy->port()) +
                    ": the SOCKS5 proxy refused the user name or password");
  // The password is never shown.
  EXPECT_FALSE(SessionTestEnv::logContains("wrong")) << SessionTestEnv::logText();
}

TEST_F(RealProxyRefusal, UnreachableProxy) {
  startProxy(ProxyProgram::Microsocks);
  const std::string where = "127.0.0.2:" + std::to_string(mProxy->unusedPort());
  expectRefused(proxyOf(ProxyKind::kSocks5, mProxy->unusedPort()),
                "cannot connect to the SOCKS5 proxy " + where + ": " + where + ": Connection refused");
}

TEST_F(RealProxyRefusal, ASilentProxyFailsWithinTheConnectLimit) {
  // It takes the connection (the kernel does, for its backlog) and never
  // answers the handshake.
  PortBlock ports;
  const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(silent, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(ports.first());
  ::inet_pton(AF_INET, RealProxy::kListenAddress, &address.sin_addr);
  ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(silent, 4), 0);
  useTimeLimitsMs(1000, 1000);
  std::unique_ptr<ProxiedSession> made = proxiedSession(*mServer, NONE, proxyOf(ProxyKind::kSocks5, ports.first()));
  EXPECT_EQ(made->session->connect(), -1);
  EXPECT_EQ(made->session->lastResult().why(), ExchangeResult::Why::kProxy);
  EXPECT_EQ(made->session->lastResult().text(),
            "through the SOCKS5 proxy 127.0.0.2:" + std::to_string(ports.first()) +
                ": the proxy did not answer in time while awaiting its reply");
  EXPECT_TRUE(SessionTestEnv::logContains("cannot connect to the SOCKS5 proxy 127.0.0.2:" +
                                          std::to_string(ports.first()) + ": 127.0.0.2:" +
                                          std::to_string(ports.first()) +
                                          ": the proxy did not answer in time while awaiting its reply"))
      << SessionTestEnv::logText();
  EXPECT_TRUE(connectedClients(*mServer).empty()) << mServer->readLog();
  ::close(silent);
}

TEST_F(RealProxyRefusal, HttpConnectRefusedWithItsStatusLine) {
  // The server's port is not among those the proxy lets CONNECT reach.
  startProxy(ProxyProgram::Tinyproxy, {static_cast<uint16_t>(mServer->port() + 1)});
  expectRefused(proxyOf(ProxyKind::kHttp, mProxy->port()),
                "the HTTP proxy refused the tunnel to localhost:" + std::to_string(mServer->port()) +
                    ": HTTP/1.1 403 Access violation");
}

TEST_F(RealProxyRefusal, HttpWrongPassword) {
  startProxy(ProxyProgram::Tinyproxy);
  expectRefused(proxyOf(ProxyKind::kHttp, mProxy->port(), kProxyUser, "wrong"),
                "the HTTP proxy refused the tunnel to localhost:" + std::to_string(mServer->port()) +
                    ": HTTP/1.0 401 Unauthorized");
}

TEST_F(RealProxyRefusal, ADataConnectionTheProxyRefusesFailsAndGoesNowhereElse) {
  // The proxy lets the control connection through, no passive port.
  startProxy(ProxyProgram::Tinyproxy, {mServer->port()});
  std::unique_ptr<ProxiedSession> made = proxiedSession(*mServer, NONE, proxyOf(ProxyKind::kHttp, mProxy->port()));
  ASSERT_EQ(made->session->connect(), 0) << SessionTestEnv::logText();
  DirEntryList entries;
  EXPECT_EQ(made->session->getDirectoryList("", entries), -1);
  EXPECT_TRUE(SessionTestEnv::logContains("through the HTTP proxy 127.0.0.2:" + std::to_string(mProxy->port()) +
                                          " failed: the HTTP proxy refused the tunnel to localhost:"))
      << SessionTestEnv::logText();
  EXPECT_TRUE(SessionTestEnv::logContains("HTTP/1.1 403 Access violation")) << SessionTestEnv::logText();
  for (const std::string& client : connectedClients(*mServer)) EXPECT_EQ(client, RealProxy::kOutgoingAddress);
}

}  // namespace
}  // namespace kestrel::test
