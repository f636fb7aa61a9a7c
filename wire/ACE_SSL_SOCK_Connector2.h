// Opens ACE_SSL_SOCK_Stream2 connections: TCP, then, through a tunnelling
// proxy, the proxy's handshake, then the TLS client handshake when the
// stream's useSSL() is true. Usable as the PEER_CONNECTOR of ACE_Connector.
// Also starts TLS later on a stream that began in the clear.
#pragma once

#include <cstdint>
#include <string>

#include "ace/SOCK_Connector.h"
#include "wire/ACE_SSL_SOCK_Stream2.h"
#include "wire/ProxySettings.h"
#include "wire/proxy_tunnel.h"

class ACE_SSL_SOCK_Connector2 {
 public:
  typedef ACE_INET_Addr PEER_ADDR;
  typedef ACE_SSL_SOCK_Stream2 PEER_STREAM;

  ACE_SSL_SOCK_Connector2() = default;
  virtual ~ACE_SSL_SOCK_Connector2() = default;

  // Connects `stream` to `remote`, waiting at most `timeout` for the TCP
  // connect, again at most `timeout` for a proxy's handshake and again for
  // the TLS handshake (null: no limit). 0 on success; -1 on failure with the
  // stream closed.
  int connect(ACE_SSL_SOCK_Stream2& stream, const ACE_Addr& remote, const ACE_Time_Value* timeout = 0,
              const ACE_Addr& local = ACE_Addr::sap_any, int reuse_addr = 0, int flags = 0, int perms = 0);
  // Completes a non-blocking connect (ACE_Connector's asynchronous mode).
  int complete(ACE_SSL_SOCK_Stream2& stream, ACE_Addr* remote = 0, const ACE_Time_Value* timeout = 0);
  bool reset_new_handle(ACE_HANDLE handle) { return mConnector.reset_new_handle(handle); }

  // From now on `remote` of connect() is a proxy of `proxy`'s type, which
  // is asked for a tunnel to `host` at `port` (the name goes to the proxy
  // as it is, to be resolved there) before TLS starts. A type that opens no
  // tunnel (none, USER@HOST) makes connect() go straight to `remote`.
  void tunnelThrough(const ProxySettings& proxy, const std::string& host, uint16_t port);
  bool tunnels() const { return mProxy.tunnels(); }
  // How the last connect's tunnel ended, and why not open (empty then).
  proxy_tunnel::Outcome tunnelOutcome() const { return mTunnelOutcome; }
  const std::string& tunnelFailure() const { return mTunnelFailure; }

  // The TLS client handshake on a connected plain stream; see
  // ACE_SSL_SOCK_Stream2::startSSL.
  int startSSL(ACE_SSL_SOCK_Stream2& stream, const ACE_Time_Value* timeout = 0) {
    return stream.startSSL(timeout);
  }

 private:
  // The TCP connection stands: the tunnel (when one is asked for), then TLS.
  int finish(ACE_SSL_SOCK_Stream2& stream, const ACE_Time_Value* timeout);

  ACE_SOCK_Connector mConnector;
  ProxySettings mProxy;
  std::string mTunnelHost;
  uint16_t mTunnelPort = 0;
  proxy_tunnel::Outcome mTunnelOutcome = proxy_tunnel::Outcome::kOpen;
  std::string mTunnelFailure;
};
