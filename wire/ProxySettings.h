// The proxy a connection goes through: a plain value, read from the
// connection's record and handed to the session with the rest of its
// settings.
//
// SOCKS4A, SOCKS5 and HTTP CONNECT carry every TCP connection of the session
// (control and data) to the server, and the server's own name goes to the
// proxy, which resolves it. A USER@HOST proxy is itself an FTP server: the
// session logs in to it with "USER user@host[:port]", and it is the peer of
// every connection, TLS included.
#pragma once

#include <cstdint>
#include <string>

enum class ProxyKind { kNone, kSocks4a, kSocks5, kHttp, kUserAtHost };

struct ProxySettings {
  ProxyKind type = ProxyKind::kNone;
  std::string host;
  uint16_t port = 0;  // 0: the type's usual port
  std::string username;
  std::string password;  // never logged

  bool configured() const { return type != ProxyKind::kNone; }
  // The proxy opens a byte tunnel to the server (SOCKS, CONNECT), rather
  // than speaking FTP itself.
  bool tunnels() const {
    return type == ProxyKind::kSocks4a || type == ProxyKind::kSocks5 || type == ProxyKind::kHttp;
  }
  // The port, or the type's usual one: 1080 for SOCKS, 8080 for HTTP, 21
  // for an FTP proxy.
  uint16_t effectivePort() const;
  // "the SOCKS5 proxy proxy.example:1080": for log lines.
  std::string describe() const;
};

// "SOCKS4A", "SOCKS5", "HTTP", "USER@HOST", "NONE".
const char* proxyTypeName(ProxyKind type);
