/*
 * Runs the SOCKS5 dialogue as a state machine in which mStep names the reply being awaited.
 * start() sends the method offer; take() collects bytes in mReply and passes them to the code for
 * the current step. The path is kMethod, then kLogin if a user name is set, then kReply and kDone.
 * A step that awaits a new reply clears mReply and sets mExpected together, since wanted() is the
 * difference of the two.
 */
#include "wire/Socks5Handshake.h"

#include "wire/ip_literal.h"

namespace {

constexpr char kVersion = 5;
constexpr unsigned char kNoLogin = 0x00;
constexpr unsigned char kUserPassword = 0x02;
constexpr unsigned char kNoneAcceptable = 0xFF;
// A field's length travels in one byte, so a longer field would have its length cut: 256 would go
// as 0.
constexpr size_t kLongestField = 255;

// RFC 1928, 6: the REP field.
const char* replyText(unsigned char code) {
  switch (code) {
    case 1: return "general SOCKS server failure";
    case 2: return "connection not allowed by ruleset";
    case 3: return "network unreachable";
    case 4: return "host unreachable";
    case 5: return "connection refused";
    case 6: return "TTL expired";
    case 7: return "command not supported";
    case 8: return "address type not supported";
    default: return "an unknown failure";
  }
}

// High byte first: port 2121 is 0x0849 and goes as 0x08, 0x49.
std::string port16(uint16_t port) {
  return std::string{static_cast<char>(port >> 8), static_cast<char>(port & 0xFF)};
}

}  // namespace

Socks5Handshake::Socks5Handshake(std::string host, uint16_t port, std::string username, std::string password)
    : mHost(std::move(host)), mPort(port), mUsername(std::move(username)), mPassword(std::move(password)) {}

ProxyStep Socks5Handshake::start() {
  if (mHost.empty() || mHost.size() > kLongestField)
    return ProxyStep::refused("a SOCKS5 proxy cannot be asked for a host name of " + std::to_string(mHost.size()) +
                              " characters");
  // An empty user name means no login, so the password's length is then left unchecked.
  if (!mUsername.empty() && (mUsername.size() > kLongestField || mPassword.size() > kLongestField))
    return ProxyStep::refused("a SOCKS5 login takes a user name and a password of at most 255 bytes each");
  mStep = Step::kMethod;
  mReply.clear();
  mExpected = 2;
  // Only the method that can be honoured: no offer of "no login" when a
  // login is configured, or a proxy could pick it and skip the password.
  if (mUsername.empty()) return ProxyStep::send(std::string{kVersion, 1, static_cast<char>(kNoLogin)});
  return ProxyStep::send(std::string{kVersion, 1, static_cast<char>(kUserPassword)});
}

size_t Socks5Handshake::wanted() const {
  if (mStep == Step::kStart || mStep == Step::kDone) return 0;
  // take() appends no more than this, so the subtraction cannot go below zero.
  return mExpected - mReply.size();
}

ProxyStep Socks5Handshake::take(const char* data, size_t size) {
  mReply.append(data, size < wanted() ? size : wanted());
  switch (mStep) {
    case Step::kMethod:
      if (mReply.size() < mExpected) return ProxyStep::read();
      return answerMethod();
    case Step::kLogin:
      if (mReply.size() < mExpected) return ProxyStep::read();
      // The login exchange has a version number of its own, 1, not the 5 of the other replies.
      if (mReply[0] != 1) return ProxyStep::refused("the SOCKS5 proxy answered the login in an unknown version");
      if (mReply[1] != 0) {
        mStep = Step::kDone;
        return ProxyStep::refused("the SOCKS5 proxy refused the user name or password");
      }
      return request();
    case Step::kReply: return answerReply();
    case Step::kStart:
    case Step::kDone: break;
  }
  return ProxyStep::refused("the SOCKS5 proxy sent more than its reply");
}

ProxyStep Socks5Handshake::answerMethod() {
  if (mReply[0] != kVersion) return ProxyStep::refused("the proxy does not answer as a SOCKS5 proxy");
  const unsigned char method = static_cast<unsigned char>(mReply[1]);
  // This is the same test as in start(). The two must change together, or a proxy's correct choice
  // would be refused as not offered.
  const unsigned char offered = mUsername.empty() ? kNoLogin : kUserPassword;
  if (method == kNoneAcceptable) {
    mStep = Step::kDone;
    return ProxyStep::refused(mUsername.empty() ? "the SOCKS5 proxy asks for a login, and none is configured"
                                                : "the SOCKS5 proxy does not take a user name and password");
  }
  if (method != offered) return ProxyStep::refused("the SOCKS5 proxy chose a method that was not offered");
  if (method == kNoLogin) return request();
  mStep = Step::kLogin;
  mReply.clear();
  mExpected = 2;
  // The braces make a two-byte string from a list of characters; parentheses would give one copy
  // of the length byte.
  std::string login{1, static_cast<char>(mUsername.size())};
  login += mUsername;
  login += static_cast<char>(mPassword.size());
  login += mPassword;
  return ProxyStep::send(login);
}

ProxyStep Socks5Handshake::request() {
  mStep = Step::kReply;
  mReply.clear();
  // The version, the reply code, a reserved byte, the address type and the
  // first byte of the address tell the rest of the length.
  mExpected = 5;
  std::string bytes{kVersion, 1, 0};
  std::array<uint8_t, 4> v4;
  std::array<uint8_t, 16> v6;
  if (ip_literal::parseIpv4(mHost, v4)) {
    bytes += '\x01';
    bytes.append(v4.begin(), v4.end());
  } else if (ip_literal::parseIpv6(mHost, v6)) {
    bytes += '\x04';
    bytes.append(v6.begin(), v6.end());
  } else {
    bytes += '\x03';
    // start() has limited the name to 255 bytes, so its length fits here.
    bytes += static_cast<char>(mHost.size());
    bytes += mHost;
  }
  return ProxyStep::send(bytes + port16(mPort));
}

ProxyStep Socks5Handshake::answerReply() {
  // A failure is reported from the first two bytes, ahead of the length check, so that a refusal
  // shorter than five bytes still gives its reason.
  if (mReply.size() >= 2) {
    if (mReply[0] != kVersion) return ProxyStep::refused("the proxy does not answer as a SOCKS5 proxy");
    const unsigned char code = static_cast<unsigned char>(mReply[1]);
    if (code != 0) {
      mStep = Step::kDone;
      return ProxyStep::refused("the SOCKS5 proxy could not connect to " + mHost + ":" + std::to_string(mPort) +
                                ": " + replyText(code));
    }
  }
  if (mReply.size() < mExpected) return ProxyStep::read();
  // A value of 5 marks the first look, as the full lengths set here are 7 or more. They count four
  // leading bytes, the address and two port bytes: 10 for IPv4, 22 for IPv6, and for a name of 9
  // bytes 4 + 1 + 9 + 2 = 16.
  if (mExpected == 5) {
    switch (mReply[3]) {
      case 1: mExpected = 4 + 4 + 2; break;
      case 4: mExpected = 4 + 16 + 2; break;
      case 3: mExpected = 4 + 1 + static_cast<unsigned char>(mReply[4]) + 2; break;
      default: return ProxyStep::refused("the SOCKS5 proxy's reply names an unknown address type");
    }
    return ProxyStep::read();
  }
  mStep = Step::kDone;
  return ProxyStep::open();
}
