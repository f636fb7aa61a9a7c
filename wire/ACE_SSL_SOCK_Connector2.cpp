#include "wire/ACE_SSL_SOCK_Connector2.h"

#include <cerrno>

#include "ace/SOCK_Stream.h"
#include "wire/ProxyHandshake.h"

namespace {

// Moves the connected socket of `plain` into `stream`; `plain` gives it up.
void adopt(ACE_SSL_SOCK_Stream2& stream, ACE_SOCK_Stream& plain) {
  stream.set_handle(plain.get_handle());
  plain.set_handle(ACE_INVALID_HANDLE);
}

}  // namespace

int ACE_SSL_SOCK_Connector2::connect(ACE_SSL_SOCK_Stream2& stream, const ACE_Addr& remote,
                                     const ACE_Time_Value* timeout, const ACE_Addr& local, int reuse_addr,
                                     int flags, int perms) {
  mTunnelOutcome = proxy_tunnel::Outcome::kOpen;
  mTunnelFailure.clear();
  ACE_SOCK_Stream plain;
  if (mConnector.connect(plain, remote, timeout, local, reuse_addr, flags, perms) == -1) {
    // A non-blocking connect in progress is finished by complete().
    if (errno == EWOULDBLOCK) adopt(stream, plain);
    else plain.close();
    return -1;
  }
  adopt(stream, plain);
  return finish(stream, timeout);
}

int ACE_SSL_SOCK_Connector2::complete(ACE_SSL_SOCK_Stream2& stream, ACE_Addr* remote,
                                      const ACE_Time_Value* timeout) {
  ACE_SOCK_Stream plain;
  plain.set_handle(stream.get_handle());
  stream.set_handle(ACE_INVALID_HANDLE);
  if (mConnector.complete(plain, remote, timeout) == -1) {
    plain.close();
    return -1;
  }
  adopt(stream, plain);
  return finish(stream, timeout);
}

void ACE_SSL_SOCK_Connector2::tunnelThrough(const ProxySettings& proxy, const std::string& host, uint16_t port) {
  mProxy = proxy;
  mTunnelHost = host;
  mTunnelPort = port;
}

int ACE_SSL_SOCK_Connector2::finish(ACE_SSL_SOCK_Stream2& stream, const ACE_Time_Value* timeout) {
  mTunnelOutcome = proxy_tunnel::Outcome::kOpen;
  mTunnelFailure.clear();
  if (mProxy.tunnels()) {
    std::unique_ptr<ProxyHandshake> handshake = newProxyHandshake(mProxy, mTunnelHost, mTunnelPort);
    mTunnelOutcome = proxy_tunnel::open(stream, *handshake, timeout, mTunnelFailure);
    if (mTunnelOutcome != proxy_tunnel::Outcome::kOpen) {
      stream.close();
      errno = mTunnelOutcome == proxy_tunnel::Outcome::kTimedOut ? ETIME
              : mTunnelOutcome == proxy_tunnel::Outcome::kRefused ? ECONNREFUSED
                                                                  : ECONNRESET;
      return -1;
    }
  }
  if (stream.useSSL()) return stream.startSSL(timeout);
  return 0;
}
