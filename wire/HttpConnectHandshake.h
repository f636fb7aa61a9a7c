// The HTTP/1.1 CONNECT request (RFC 9110, 9.3.6) to a tunnelling web proxy,
// with Basic authentication (RFC 7617) when a user is given, and the
// proxy's response header: a 2xx opens the tunnel; any other status is a
// refusal, reported with its status line. The header is read up to its
// blank line and no further, and is bounded in size.
#pragma once

#include <string>

#include "wire/ProxyHandshake.h"

class HttpConnectHandshake : public ProxyHandshake {
 public:
  // The most a response header may take, status line included.
  static constexpr size_t kLongestHeader = 16 * 1024;

  HttpConnectHandshake(std::string host, uint16_t port, std::string username, std::string password);

  ProxyStep start() override;
  size_t wanted() const override;
  ProxyStep take(const char* data, size_t size) override;

 private:
  ProxyStep verdict();

  std::string mHost;
  uint16_t mPort;
  std::string mUsername;
  std::string mPassword;
  bool mAwaiting = false;
  std::string mHeader;
};

// RFC 4648 base64 of `bytes`, with padding.
std::string base64(const std::string& bytes);
