#include "wire/ProxySettings.h"

uint16_t ProxySettings::effectivePort() const {
  if (port != 0) return port;
  switch (type) {
    case ProxyKind::kSocks4a:
    case ProxyKind::kSocks5: return 1080;
    case ProxyKind::kHttp: return 8080;
    case ProxyKind::kUserAtHost: return 21;
    case ProxyKind::kNone: return 0;
  }
  return 0;
}

std::string ProxySettings::describe() const {
  const bool bare6 = host.find(':') != std::string::npos && host.front() != '[';
  return std::string("the ") + proxyTypeName(type) + " proxy " + (bare6 ? "[" + host + "]" : host) + ":" +
         std::to_string(effectivePort());
}

const char* proxyTypeName(ProxyKind type) {
  switch (type) {
    case ProxyKind::kNone: return "NONE";
    case ProxyKind::kSocks4a: return "SOCKS4A";
    case ProxyKind::kSocks5: return "SOCKS5";
    case ProxyKind::kHttp: return "HTTP";
    case ProxyKind::kUserAtHost: return "USER@HOST";
  }
  return "NONE";
}
