// The proxy handshakes as machines: what each sends, what it makes of the
// proxy's replies (taken whole and one byte at a time), and that it never
// takes a byte of what follows the reply, which belongs to the server.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wire/HttpConnectHandshake.h"
#include "wire/Socks4aHandshake.h"
#include "wire/Socks5Handshake.h"
#include "wire/ip_literal.h"

namespace {

using Kind = ProxyStep::Kind;

// The bytes of a hex string such as "05 01 00".
std::string bytes(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size();) {
    if (hex[i] == ' ') {
      ++i;
      continue;
    }
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    i += 2;
  }
  return out;
}

struct Talk {
  std::string sent;      // everything the machine asked to send
  Kind end = Kind::kRead;  // kRead: it still awaited bytes when the proxy had none left
  std::string why;
  std::string left;      // the proxy's bytes the machine did not take
};

// Runs the machine against a proxy that sends `proxy` (all its replies in
// order, then maybe the server's first bytes) in pieces of at most `chunk`.
Talk talk(ProxyHandshake& handshake, const std::string& proxy, size_t chunk) {
  Talk result;
  ProxyStep step = handshake.start();
  size_t at = 0;
  for (;;) {
    if (step.kind == Kind::kSend) result.sent += step.bytes;
    if (step.kind == Kind::kOpen || step.kind == Kind::kRefused) {
      result.end = step.kind;
      result.why = step.why;
      break;
    }
    const size_t wanted = handshake.wanted();
    EXPECT_GT(wanted, 0u) << "a machine that awaits a reply must ask for bytes";
    if (wanted == 0 || at == proxy.size()) break;
    const size_t n = std::min({wanted, chunk, proxy.size() - at});
    step = handshake.take(proxy.data() + at, n);
    at += n;
  }
  result.left = proxy.substr(at);
  return result;
}

struct Case {
  const char* name;
  std::string host;
  uint16_t port;
  std::string user;
  std::string password;
  std::string proxySends;
  std::string expectSent;
  Kind end;
  std::string whyPart;  // for a refusal
  std::string left;     // what must stay for the server
};

void runTable(const std::vector<Case>& cases, std::unique_ptr<ProxyHandshake> (*make)(const Case&)) {
  for (const Case& c : cases) {
    for (size_t chunk : {size_t(1), size_t(3), size_t(4096)}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(chunk));
      std::unique_ptr<ProxyHandshake> handshake = make(c);
      const Talk t = talk(*handshake, c.proxySends, chunk);
      EXPECT_EQ(t.sent, c.expectSent);
      EXPECT_EQ(static_cast<int>(t.end), static_cast<int>(c.end)) << t.why;
      if (c.end == Kind::kRefused) {
        EXPECT_NE(t.why.find(c.whyPart), std::string::npos) << t.why;
      } else {
        // Open: the server's bytes are still there; broken off: all taken.
        EXPECT_EQ(t.left, c.left);
      }
    }
  }
}

const std::string kServerGreeting = "220 ready\r\n";
const std::string kName = "ftp.example";  // 11 bytes

// The CONNECT request for ftp.example:21 by name.
std::string socks5Request() { return bytes("05 01 00 03 0b") + kName + bytes("00 15"); }

TEST(Socks5Handshake, AnswersEveryReplyAndLeavesTheServersBytes) {
  const std::string ok4 = bytes("05 00 00 01 7f 00 00 01 04 38");
  const std::string login = bytes("01 04") + "user" + bytes("06") + "secret";
  const std::vector<Case> cases = {
      {"no login, bound address IPv4", kName, 21, "", "", bytes("05 00") + ok4 + kServerGreeting,
       bytes("05 01 00") + socks5Request(), Kind::kOpen, "", kServerGreeting},
      {"login accepted, bound address a name", kName, 21, "user", "secret",
       bytes("05 02 01 00 05 00 00 03 05") + "proxy" + bytes("00 50") + kServerGreeting,
       bytes("05 01 02") + login + socks5Request(), Kind::kOpen, "", kServerGreeting},
      {"bound address IPv6", kName, 21, "", "", bytes("05 00 05 00 00 04") + std::string(16, '\1') + bytes("00 50"),
       bytes("05 01 00") + socks5Request(), Kind::kOpen, "", ""},
      {"an IPv4 target goes as an address", "192.0.2.7", 2121, "", "", bytes("05 00") + ok4,
       bytes("05 01 00 05 01 00 01 c0 00 02 07 08 49"), Kind::kOpen, "", ""},
      {"an IPv6 target goes as an address", "::1", 21, "", "", bytes("05 00") + ok4,
       bytes("05 01 00 05 01 00 04 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01 00 15"), Kind::kOpen, "", ""},
      {"wrong password", kName, 21, "user", "wrong", bytes("05 02 01 01"),
       bytes("05 01 02 01 04") + "user" + bytes("05") + "wrong", Kind::kRefused, "refused the user name or password",
       ""},
      {"login asked for, none configured", kName, 21, "", "", bytes("05 ff"), bytes("05 01 00"), Kind::kRefused,
       "asks for a login", ""},
      {"login configured, the proxy takes none", kName, 21, "user", "secret", bytes("05 ff"), bytes("05 01 02"),
       Kind::kRefused, "does not take a user name and password", ""},
      {"a method that was not offered", kName, 21, "user", "secret", bytes("05 00"), bytes("05 01 02"),
       Kind::kRefused, "not offered", ""},
      {"the target refused", kName, 21, "", "", bytes("05 00 05 05 00 01 00 00 00 00 00 00"),
       bytes("05 01 00") + socks5Request(), Kind::kRefused, "ftp.example:21: connection refused", ""},
      {"not a SOCKS5 proxy", kName, 21, "", "", "HTTP/1.1 400 Bad\r\n", bytes("05 01 00"), Kind::kRefused,
       "does not answer as a SOCKS5 proxy", ""},
      {"an unknown address type", kName, 21, "", "", bytes("05 00 05 00 00 07 00 00 00"),
       bytes("05 01 00") + socks5Request(), Kind::kRefused, "unknown address type", ""},
      {"the reply breaks off", kName, 21, "", "", bytes("05 00 05 00 00 01 7f"), bytes("05 01 00") + socks5Request(),
       Kind::kRead, "", ""},
      {"a name too long", std::string(256, 'a'), 21, "", "", "", "", Kind::kRefused, "256 characters", ""},
  };
  runTable(cases, [](const Case& c) -> std::unique_ptr<ProxyHandshake> {
    return std::make_unique<Socks5Handshake>(c.host, c.port, c.user, c.password);
  });
}

TEST(Socks4aHandshake, AsksByNameOrAddressAndReadsTheEightByteReply) {
  const std::string granted = bytes("00 5a 00 00 00 00 00 00");
  const std::vector<Case> cases = {
      {"by name, the proxy resolves", kName, 21, "user", "", granted + kServerGreeting,
       bytes("04 01 00 15 00 00 00 01") + "user" + bytes("00") + kName + bytes("00"), Kind::kOpen, "",
       kServerGreeting},
      {"an IPv4 target is plain SOCKS4", "192.0.2.7", 2121, "", "", granted,
       bytes("04 01 08 49 c0 00 02 07 00"), Kind::kOpen, "", ""},
      {"rejected", kName, 21, "", "", bytes("00 5b 00 00 00 00 00 00"),
       bytes("04 01 00 15 00 00 00 01 00") + kName + bytes("00"), Kind::kRefused,
       "ftp.example:21: request rejected or failed", ""},
      {"not a SOCKS4 proxy", kName, 21, "", "", bytes("05 00 00 00 00 00 00 00"),
       bytes("04 01 00 15 00 00 00 01 00") + kName + bytes("00"), Kind::kRefused, "does not answer as a SOCKS4", ""},
      {"an IPv6 target", "::1", 21, "", "", "", "", Kind::kRefused, "cannot reach the IPv6 address ::1", ""},
      {"the reply breaks off", kName, 21, "", "", bytes("00 5a 00"),
       bytes("04 01 00 15 00 00 00 01 00") + kName + bytes("00"), Kind::kRead, "", ""},
  };
  runTable(cases, [](const Case& c) -> std::unique_ptr<ProxyHandshake> {
    return std::make_unique<Socks4aHandshake>(c.host, c.port, c.user);
  });
}

TEST(HttpConnectHandshake, OpensOnTwoHundredAndReportsTheStatusLineOtherwise) {
  const std::string plain = "CONNECT ftp.example:21 HTTP/1.1\r\nHost: ftp.example:21\r\n\r\n";
  // RFC 7617's own example of a Basic credential.
  const std::string withLogin = "CONNECT ftp.example:21 HTTP/1.1\r\nHost: ftp.example:21\r\n"
                                "Proxy-Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n\r\n";
  const std::vector<Case> cases = {
      {"opened", kName, 21, "", "", "HTTP/1.1 200 Connection established\r\nProxy-agent: t/1\r\n\r\n" + kServerGreeting,
       plain, Kind::kOpen, "", kServerGreeting},
      {"opened, with a login", kName, 21, "Aladdin", "open sesame", "HTTP/1.0 200 OK\r\n\r\n", withLogin, Kind::kOpen,
       "", ""},
      {"a carriage return alone is no end", kName, 21, "", "", "HTTP/1.1 200 OK\r\nX: a\rb\r\n\r\n\r\n", plain,
       Kind::kOpen, "", "\r\n"},
      {"an IPv6 target in brackets", "::1", 2121, "", "", "HTTP/1.1 200 OK\r\n\r\n",
       "CONNECT [::1]:2121 HTTP/1.1\r\nHost: [::1]:2121\r\n\r\n", Kind::kOpen, "", ""},
      {"login refused", kName, 21, "Aladdin", "open sesame",
       "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic\r\n\r\n<html>", withLogin,
       Kind::kRefused, "ftp.example:21: HTTP/1.1 407 Proxy Authentication Required", ""},
      {"port not allowed", kName, 21, "", "", "HTTP/1.1 403 Access violation\r\n\r\n", plain, Kind::kRefused,
       "HTTP/1.1 403 Access violation", ""},
      {"not an HTTP proxy", kName, 21, "", "", "SSH-2.0-OpenSSH\r\n\r\n", plain, Kind::kRefused,
       "does not answer as an HTTP proxy: SSH-2.0-OpenSSH", ""},
      {"a status without three digits", kName, 21, "", "", "HTTP/1.1 20 OK\r\n\r\n", plain, Kind::kRefused,
       "does not answer as an HTTP proxy", ""},
      {"control bytes are not shown", kName, 21, "", "", std::string("HTTP/1.1 502 Bad\x1b[2J\r\n\r\n"), plain,
       Kind::kRefused, "HTTP/1.1 502 Bad?[2J", ""},
      {"the header breaks off", kName, 21, "", "", "HTTP/1.1 200 OK\r\n", plain, Kind::kRead, "", ""},
      {"a line break in the host", "ftp.example\r\nX: y", 21, "", "", "", "", Kind::kRefused, "this host name", ""},
      {"a colon in the user name", kName, 21, "a:b", "c", "", "", Kind::kRefused, "colon", ""},
  };
  runTable(cases, [](const Case& c) -> std::unique_ptr<ProxyHandshake> {
    return std::make_unique<HttpConnectHandshake>(c.host, c.port, c.user, c.password);
  });
}

TEST(HttpConnectHandshake, AHeaderWithoutEndIsCutAtItsBound) {
  for (size_t chunk : {size_t(1), size_t(4096)}) {
    HttpConnectHandshake handshake(kName, 21, "", "");
    const std::string endless = "HTTP/1.1 200 OK\r\n" + std::string(HttpConnectHandshake::kLongestHeader, 'x');
    const Talk t = talk(handshake, endless, chunk);
    EXPECT_EQ(t.end, Kind::kRefused);
    EXPECT_NE(t.why.find("longer than 16384 bytes"), std::string::npos) << t.why;
    EXPECT_EQ(endless.size() - t.left.size(), HttpConnectHandshake::kLongestHeader);
  }
}

TEST(HttpConnectHandshake, Base64OfRfc4648) {
  const std::vector<std::pair<std::string, std::string>> vectors = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"}, {"\xff\xfe", "//4="}};
  for (const auto& v : vectors) EXPECT_EQ(base64(v.first), v.second) << v.first;
}

TEST(IpLiteral, TellsAddressesFromNames) {
  std::array<uint8_t, 4> v4;
  std::array<uint8_t, 16> v6;
  for (const char* text : {"0.0.0.0", "127.0.0.1", "255.255.255.255"}) EXPECT_TRUE(ip_literal::parseIpv4(text, v4)) << text;
  for (const char* text : {"256.0.0.1", "1.2.3", "1.2.3.4.5", "01.2.3.4", "1.2.3.4 ", "a.b.c.d", "", "1..2.3"})
    EXPECT_FALSE(ip_literal::parseIpv4(text, v4)) << text;
  ASSERT_TRUE(ip_literal::parseIpv4("192.0.2.7", v4));
  EXPECT_EQ(v4, (std::array<uint8_t, 4>{192, 0, 2, 7}));

  for (const char* text : {"::", "::1", "1::", "2001:db8::7", "1:2:3:4:5:6:7:8", "::ffff:192.0.2.7", "FE80::1"})
    EXPECT_TRUE(ip_literal::parseIpv6(text, v6)) << text;
  for (const char* text : {"1:2:3:4:5:6:7", "1:2:3:4:5:6:7:8:9", "1:::2", "1::2::3", ":1", "1:", "12345::",
                           "g::1", "ftp.example", "127.0.0.1", "1::2:3:4:5:6:7:8"})
    EXPECT_FALSE(ip_literal::parseIpv6(text, v6)) << text;
  ASSERT_TRUE(ip_literal::parseIpv6("2001:db8::ffff:192.0.2.7", v6));
  EXPECT_EQ(v6, (std::array<uint8_t, 16>{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 192, 0, 2, 7}));
}

}  // namespace
