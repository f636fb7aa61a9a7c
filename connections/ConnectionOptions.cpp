#include "connections/ConnectionOptions.h"

#include <tuple>

namespace {

auto fields(const ConnectionOptions& o) {
  return std::tie(o.dataConnection, o.activePortFirst, o.activePortLast, o.activeAddress, o.proxyType, o.proxyHost,
                  o.proxyPort, o.proxyUsername, o.proxyPassword, o.listHidden, o.listing, o.postLogin, o.startFolder,
                  o.keepAlive, o.encoding, o.passwordStore);
}

}  // namespace

bool ConnectionOptions::operator==(const ConnectionOptions& other) const { return fields(*this) == fields(other); }

uint16_t ConnectionOptions::proxyPortOrDefault() const {
  if (proxyPort != 0) return proxyPort;
  switch (proxyType) {
    case ProxyType::kSocks4a:
    case ProxyType::kSocks5: return 1080;
    case ProxyType::kHttp: return 8080;
    case ProxyType::kUserAtHost: return 21;
    case ProxyType::kNone: break;
  }
  return 0;
}
