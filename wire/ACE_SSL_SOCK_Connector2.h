// Opens ACE_SSL_SOCK_Stream2 connections: TCP, then the TLS client handshake
// when the stream's useSSL() is true. Usable as the PEER_CONNECTOR of
// ACE_Connector. Also starts TLS later on a stream that began in the clear.
#pragma once

#include "ace/SOCK_Connector.h"
#include "wire/ACE_SSL_SOCK_Stream2.h"

class ACE_SSL_SOCK_Connector2 {
 public:
  typedef ACE_INET_Addr PEER_ADDR;
  typedef ACE_SSL_SOCK_Stream2 PEER_STREAM;

  ACE_SSL_SOCK_Connector2() = default;
  virtual ~ACE_SSL_SOCK_Connector2() = default;

  // Connects `stream` to `remote`, waiting at most `timeout` for the TCP
  // connect and again at most `timeout` for the handshake (null: no limit).
  // 0 on success; -1 on failure with the stream closed.
  int connect(ACE_SSL_SOCK_Stream2& stream, const ACE_Addr& remote, const ACE_Time_Value* timeout = 0,
              const ACE_Addr& local = ACE_Addr::sap_any, int reuse_addr = 0, int flags = 0, int perms = 0);
  // Completes a non-blocking connect (ACE_Connector's asynchronous mode).
  int complete(ACE_SSL_SOCK_Stream2& stream, ACE_Addr* remote = 0, const ACE_Time_Value* timeout = 0);
  bool reset_new_handle(ACE_HANDLE handle) { return mConnector.reset_new_handle(handle); }

  // The TLS client handshake on a connected plain stream; see
  // ACE_SSL_SOCK_Stream2::startSSL.
  int startSSL(ACE_SSL_SOCK_Stream2& stream, const ACE_Time_Value* timeout = 0) {
    return stream.startSSL(timeout);
  }

 private:
  ACE_SOCK_Connector mConnector;
};
