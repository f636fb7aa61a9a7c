#include "wire/ACE_SSL_SOCK_Connector2.h"

#include "ace/SOCK_Stream.h"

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
  ACE_SOCK_Stream plain;
  if (mConnector.connect(plain, remote, timeout, local, reuse_addr, flags, perms) == -1) {
    // A non-blocking connect in progress is finished by complete().
    if (errno == EWOULDBLOCK) adopt(stream, plain);
    else plain.close();
    return -1;
  }
  adopt(stream, plain);
  if (stream.useSSL()) return stream.startSSL(timeout);
  return 0;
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
  if (stream.useSSL()) return stream.startSSL(timeout);
  return 0;
}
