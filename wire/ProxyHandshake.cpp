#include "wire/ProxyHandshake.h"

#include "wire/HttpConnectHandshake.h"
#include "wire/Socks4aHandshake.h"
#include "wire/Socks5Handshake.h"

std::unique_ptr<ProxyHandshake> newProxyHandshake(const ProxySettings& proxy, const std::string& host,
                                                  uint16_t port) {
  switch (proxy.type) {
    case ProxyKind::kSocks5: return std::make_unique<Socks5Handshake>(host, port, proxy.username, proxy.password);
    case ProxyKind::kSocks4a: return std::make_unique<Socks4aHandshake>(host, port, proxy.username);
    case ProxyKind::kHttp: return std::make_unique<HttpConnectHandshake>(host, port, proxy.username, proxy.password);
    case ProxyKind::kNone:
    case ProxyKind::kUserAtHost: return nullptr;
  }
  return nullptr;
}
