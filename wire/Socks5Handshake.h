// The SOCKS5 client's side (RFC 1928): the method choice, the user name and
// password (RFC 1929) when a user is given, and the CONNECT request, with
// the server's name as a domain name so that the proxy resolves it (an
// address literal goes as an address).
#pragma once

#include <string>

#include "wire/ProxyHandshake.h"

class Socks5Handshake : public ProxyHandshake {
 public:
  Socks5Handshake(std::string host, uint16_t port, std::string username, std::string password);

  ProxyStep start() override;
  size_t wanted() const override;
  ProxyStep take(const char* data, size_t size) override;

 private:
  enum class Step { kStart, kMethod, kLogin, kReply, kDone };
  ProxyStep request();
  ProxyStep answerMethod();
  ProxyStep answerReply();

  std::string mHost;
  uint16_t mPort;
  std::string mUsername;
  std::string mPassword;
  Step mStep = Step::kStart;
  std::string mReply;     // of the reply awaited, as far as it came
  size_t mExpected = 0;  // its length, as far as known
};
