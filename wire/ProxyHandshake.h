// The talk that asks a proxy for a tunnel to host:port, as a machine of its
// own: bytes in, the next bytes out, and in the end a verdict. It knows no
// socket; proxy_tunnel.h runs it on a connection.
//
// It never takes a byte beyond the proxy's reply: what follows belongs to
// the server (its greeting may arrive in the same segment), so the runner
// reads at most wanted() bytes at a time.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "wire/ProxySettings.h"

struct ProxyStep {
  enum class Kind {
    kSend,     // write `bytes`, then read again
    kRead,     // read on (at most wanted() bytes)
    kOpen,     // the tunnel stands: the server's bytes follow
    kRefused,  // the proxy said no, or spoke nonsense: `why`
  };
  Kind kind = Kind::kRead;
  std::string bytes;
  std::string why;

  static ProxyStep send(std::string bytes) { return {Kind::kSend, std::move(bytes), std::string()}; }
  static ProxyStep read() { return {Kind::kRead, std::string(), std::string()}; }
  static ProxyStep open() { return {Kind::kOpen, std::string(), std::string()}; }
  static ProxyStep refused(std::string why) { return {Kind::kRefused, std::string(), std::move(why)}; }
};

class ProxyHandshake {
 public:
  virtual ~ProxyHandshake() = default;
  // The first bytes to send (kSend), or kRefused when the target cannot be
  // asked for at all (a name too long for the protocol, a line break).
  virtual ProxyStep start() = 0;
  // How many bytes may be read now without passing the end of the reply
  // awaited; at least 1 while a reply is awaited.
  virtual size_t wanted() const = 0;
  // Bytes that arrived, never more than wanted().
  virtual ProxyStep take(const char* data, size_t size) = 0;
};

// The handshake of a tunnelling proxy (SOCKS4A, SOCKS5, HTTP) to `host` at
// `port`; null for the other types.
std::unique_ptr<ProxyHandshake> newProxyHandshake(const ProxySettings& proxy, const std::string& host,
                                                  uint16_t port);
