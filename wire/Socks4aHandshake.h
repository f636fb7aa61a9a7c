// The SOCKS4A client's side: one CONNECT request with the server's name for
// the proxy to resolve (an IPv4 literal goes as plain SOCKS4), and the
// proxy's eight-byte answer. SOCKS4 knows a user id and no password, and no
// IPv6 address.
#pragma once

#include <string>

#include "wire/ProxyHandshake.h"

class Socks4aHandshake : public ProxyHandshake {
 public:
  Socks4aHandshake(std::string host, uint16_t port, std::string userId);

  ProxyStep start() override;
  size_t wanted() const override;
  ProxyStep take(const char* data, size_t size) override;

 private:
  static constexpr size_t kReplySize = 8;
  std::string mHost;
  uint16_t mPort;
  std::string mUserId;
  bool mAwaiting = false;
  std::string mReply;
};
