// What the session makes of a proxy before it connects: the user name the
// login sends, and whom the certificate check is about.
#include <gtest/gtest.h>

#include "ftp/SessionSettings.h"

namespace {

// Settings that differ only in the proxy's kind and the server's address.
SessionSettings through(ProxyKind type, const std::string& host, uint16_t port) {
  SessionSettings settings;
  settings.session = "A";
  settings.host = host;
  settings.port = port;
  settings.user = "tester";
  settings.proxy.type = type;
  settings.proxy.host = "proxy.example";
  // Zero leaves the port to the default of the proxy's kind; the certificate test expects 21 from
  // it.
  settings.proxy.port = 0;
  return settings;
}

// The server's port is added only when it is not 21, and an IPv6 address gets brackets so that its
// colons are not taken for the one before the port. The other kinds leave the user name as it is.
TEST(ProxyLogin, OnlyAUserAtHostProxyHearsTheServerInUser) {
  struct Case {
    ProxyKind type;
    const char* host;
    uint16_t port;
    const char* user;
  };
  const Case cases[] = {
      {ProxyKind::kUserAtHost, "ftp.example", 21, "tester@ftp.example"},
      {ProxyKind::kUserAtHost, "ftp.example", 2121, "tester@ftp.example:2121"},
      {ProxyKind::kUserAtHost, "::1", 2121, "tester@[::1]:2121"},
      {ProxyKind::kSocks5, "ftp.example", 2121, "tester"},
      {ProxyKind::kHttp, "ftp.example", 2121, "tester"},
      {ProxyKind::kNone, "ftp.example", 2121, "tester"},
  };
  for (const Case& c : cases) EXPECT_EQ(through(c.type, c.host, c.port).loginUser(), c.user) << c.user;
}

// Through a tunnel TLS still ends at the server, so the identity keeps the server's host and port.
TEST(ProxyLogin, TheCertificateIsTheProxysOnlyThroughAUserAtHostProxy) {
  for (ProxyKind type : {ProxyKind::kNone, ProxyKind::kSocks4a, ProxyKind::kSocks5, ProxyKind::kHttp}) {
    const ServerIdentity peer = serverIdentityOf(through(type, "ftp.example", 990));
    EXPECT_EQ(peer.host, "ftp.example");
    EXPECT_EQ(peer.port, 990);
  }
  SessionSettings settings = through(ProxyKind::kUserAtHost, "ftp.example", 990);
  // The brackets belong to the way the address is written and must be gone from the identity's
  // host.
  settings.proxy.host = "[::1]";
  const ServerIdentity proxy = serverIdentityOf(settings);
  EXPECT_EQ(proxy.host, "::1");
  EXPECT_EQ(proxy.port, 21);  // the usual port of an FTP proxy
  EXPECT_EQ(proxy.session, "A");
}

}  // namespace
