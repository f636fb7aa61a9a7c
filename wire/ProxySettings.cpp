#include "wire/ProxySettings.h"

uint16_t ProxySettings::effectivePort() const {
  if (port != 0) return port;
  switch (type) {
    case ProxyType::kSocks4a:
    case ProxyType::kSocks5: return 1080;
    case ProxyType::kHttp: return 8080;
    case ProxyType::kUserAtHost: return 21;
    case ProxyType::kNone: return 0;
  }
  return 0;
}

std::string ProxySettings::describe() const {
  const bool bare6 = host.find(':') != std::string::npos && host.front() != '[';
  return std::string("the ") + proxyTypeName(type) + " proxy " + (bare6 ? "[" + host + "]" : host) + ":" +
         std::to_string(effectivePort());
}

const char* proxyTypeName(ProxyType type) {
  switch (type) {
    case ProxyType::kNone: return "NONE";
    case ProxyType::kSocks4a: return "SOCKS4A";
    case ProxyType::kSocks5: return "SOCKS5";
    case ProxyType::kHttp: return "HTTP";
    case ProxyType::kUserAtHost: return "USER@HOST";
  }
  return "NONE";
}
