#include "wire/HttpConnectHandshake.h"

#include <cctype>

#include "wire/ip_literal.h"

namespace {

const std::string kEnd = "\r\n\r\n";

bool holdsLineBreak(const std::string& text) {
  return text.find('\r') != std::string::npos || text.find('\n') != std::string::npos ||
         text.find('\0') != std::string::npos;
}

// The status line for the log: what a proxy sent is shown, its control
// bytes are not.
std::string printable(const std::string& line) {
  std::string shown = line;
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return shown;
}

}  // namespace

std::string base64(const std::string& bytes) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8 |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  if (i + 1 == bytes.size()) {
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

HttpConnectHandshake::HttpConnectHandshake(std::string host, uint16_t port, std::string username,
                                           std::string password)
    : mHost(std::move(host)), mPort(port), mUsername(std::move(username)), mPassword(std::move(password)) {}

ProxyStep HttpConnectHandshake::start() {
  // A line break in a field would write header lines of its own.
  if (mHost.empty() || holdsLineBreak(mHost) || mHost.find(' ') != std::string::npos)
    return ProxyStep::refused("an HTTP proxy cannot be asked for this host name");
  if (holdsLineBreak(mUsername) || holdsLineBreak(mPassword))
    return ProxyStep::refused("an HTTP proxy login cannot hold a line break");
  if (mUsername.find(':') != std::string::npos)
    return ProxyStep::refused("an HTTP proxy user name cannot hold a colon (Basic authentication)");
  std::array<uint8_t, 16> v6;
  const std::string authority =
      (ip_literal::parseIpv6(mHost, v6) ? "[" + mHost + "]" : mHost) + ":" + std::to_string(mPort);
  std::string request = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n";
  if (!mUsername.empty()) request += "Proxy-Authorization: Basic " + base64(mUsername + ":" + mPassword) + "\r\n";
  request += "\r\n";
  mAwaiting = true;
  return ProxyStep::send(request);
}

size_t HttpConnectHandshake::wanted() const {
  if (!mAwaiting) return 0;
  // As many bytes as the blank line still needs at the least: never one
  // beyond it, whatever they turn out to be.
  size_t matched = 3;
  while (matched > 0 && (mHeader.size() < matched || mHeader.compare(mHeader.size() - matched, matched, kEnd, 0,
                                                                     matched) != 0))
    --matched;
  const size_t room = kLongestHeader - mHeader.size();
  const size_t need = kEnd.size() - matched;
  return need < room ? need : room;
}

ProxyStep HttpConnectHandshake::take(const char* data, size_t size) {
  if (!mAwaiting) return ProxyStep::refused("the HTTP proxy sent more than its response");
  const size_t allowed = wanted();
  mHeader.append(data, size < allowed ? size : allowed);
  if (mHeader.size() >= kEnd.size() && mHeader.compare(mHeader.size() - kEnd.size(), kEnd.size(), kEnd) == 0)
    return verdict();
  if (mHeader.size() >= kLongestHeader) {
    mAwaiting = false;
    return ProxyStep::refused("the HTTP proxy's response header is longer than " + std::to_string(kLongestHeader) +
                              " bytes");
  }
  return ProxyStep::read();
}

ProxyStep HttpConnectHandshake::verdict() {
  mAwaiting = false;
  const std::string status = mHeader.substr(0, mHeader.find("\r\n"));
  // "HTTP/1.1 200 Connection established"
  const bool wellFormed = status.size() >= 12 && status.compare(0, 5, "HTTP/") == 0 && status.find(' ') != std::string::npos;
  const size_t codeAt = status.find(' ') + 1;
  if (!wellFormed || codeAt + 3 > status.size() || !std::isdigit(static_cast<unsigned char>(status[codeAt])) ||
      !std::isdigit(static_cast<unsigned char>(status[codeAt + 1])) ||
      !std::isdigit(static_cast<unsigned char>(status[codeAt + 2])) ||
      (codeAt + 3 < status.size() && status[codeAt + 3] != ' '))
    return ProxyStep::refused("the proxy does not answer as an HTTP proxy: " + printable(status));
  if (status[codeAt] == '2') return ProxyStep::open();
  return ProxyStep::refused("the HTTP proxy refused the tunnel to " + mHost + ":" + std::to_string(mPort) + ": " +
                            printable(status));
}
