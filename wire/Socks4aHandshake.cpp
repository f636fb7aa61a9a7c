/*
 * Builds the SOCKS4A CONNECT request as one message and judges the fixed-length answer. start()
 * has to come first: it sets mAwaiting, without which wanted() asks for nothing and take() refuses
 * what it is given. The answer may arrive in pieces, which take() gathers in mReply until
 * kReplySize bytes are there.
 */
#include "wire/Socks4aHandshake.h"

#include "wire/ip_literal.h"

namespace {

const char* replyText(unsigned char code) {
  switch (code) {
    case 91: return "request rejected or failed";
    case 92: return "the proxy cannot reach the client's identd";
    case 93: return "the user id was not confirmed by identd";
    default: return "an unknown reply code";
  }
}

}  // namespace

Socks4aHandshake::Socks4aHandshake(std::string host, uint16_t port, std::string userId)
    : mHost(std::move(host)), mPort(port), mUserId(std::move(userId)) {}

ProxyStep Socks4aHandshake::start() {
  // The request's fields end at a zero byte.
  if (mHost.empty() || mHost.find('\0') != std::string::npos || mUserId.find('\0') != std::string::npos)
    return ProxyStep::refused("a SOCKS4A proxy cannot be asked for this host name or user id");
  std::array<uint8_t, 16> v6;
  // Without this check the literal would pass for a name and go to the proxy for a lookup.
  if (ip_literal::parseIpv6(mHost, v6))
    return ProxyStep::refused("a SOCKS4A proxy cannot reach the IPv6 address " + mHost);
  // Version 4, command 1, then the port with its high byte first: 8080 goes as 0x1F, 0x90.
  std::string bytes{4, 1, static_cast<char>(mPort >> 8), static_cast<char>(mPort & 0xFF)};
  std::array<uint8_t, 4> v4;
  const bool address = ip_literal::parseIpv4(mHost, v4);
  if (address) bytes.append(v4.begin(), v4.end());
  else bytes += std::string{0, 0, 0, 1};  // 0.0.0.x: the name follows
  bytes += mUserId;
  bytes += '\0';
  if (!address) {
    bytes += mHost;
    bytes += '\0';
  }
  mAwaiting = true;
  return ProxyStep::send(bytes);
}

size_t Socks4aHandshake::wanted() const { return mAwaiting ? kReplySize - mReply.size() : 0; }

ProxyStep Socks4aHandshake::take(const char* data, size_t size) {
  if (!mAwaiting) return ProxyStep::refused("the SOCKS4A proxy sent more than its reply");
  // Bytes beyond the eighth are dropped, so wanted() cannot wrap below zero.
  mReply.append(data, size < wanted() ? size : wanted());
  if (mReply.size() < kReplySize) return ProxyStep::read();
  mAwaiting = false;
  // The answer starts with a zero byte, not with the 4 that opens the request.
  if (mReply[0] != 0) return ProxyStep::refused("the proxy does not answer as a SOCKS4 proxy");
  const unsigned char code = static_cast<unsigned char>(mReply[1]);
  if (code != 90)
    return ProxyStep::refused("the SOCKS4A proxy could not connect to " + mHost + ":" + std::to_string(mPort) +
                              ": " + replyText(code));
  return ProxyStep::open();
}
