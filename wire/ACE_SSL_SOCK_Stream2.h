// A TCP stream that starts in the clear or in TLS and can be switched to TLS
// after connecting (the "AUTH TLS" and "PROT P" data connections of FTP).
// Usable as the PEER_STREAM of ACE_Svc_Handler and, with
// ACE_SSL_SOCK_Connector2, of ACE_Connector.
//
// Every I/O operation goes through TLS once it has been started; there is no
// way to write in the clear on a stream that asked for TLS. A handshake that
// fails shuts the connection down at once: every later read or write fails.
// The socket handle stays set so that its owner can take it out of the
// reactor before close().
//
// Timeouts are relative durations; a null timeout waits without a limit.
// The socket is driven non-blocking internally, whatever mode ACE left it in,
// so that no call waits longer than its timeout (TLS records that arrive in
// pieces included).
#pragma once

#include <sys/types.h>

#include <string>

#include <openssl/ssl.h>

#include "ace/INET_Addr.h"
#include "ace/OS_NS_sys_uio.h"
#include "ace/SOCK.h"
#include "ace/SSL/SSL_Context.h"
#include "ace/Time_Value.h"

class ACE_SSL_SOCK_Stream2 : public ACE_SOCK {
 public:
  typedef ACE_INET_Addr PEER_ADDR;

  ACE_SSL_SOCK_Stream2();
  // Closes the stream (see close()).
  ~ACE_SSL_SOCK_Stream2();

  ACE_SSL_SOCK_Stream2(const ACE_SSL_SOCK_Stream2&) = delete;
  ACE_SSL_SOCK_Stream2& operator=(const ACE_SSL_SOCK_Stream2&) = delete;

  // The context later TLS on this stream uses. Not owned; must outlive every
  // startSSL() and the TLS session it makes (in practice: the stream).
  void initialise_SSL_Context(ACE_SSL_Context* context) { mContext = context; }
  // True (the default): ACE_SSL_SOCK_Connector2::connect performs the TLS
  // handshake right after the TCP connect. Set false before connecting for a
  // stream that starts in the clear.
  bool& useSSL() { return mUseSSL; }

  // The name the certificate must carry (a host name or an IP literal); used
  // for SNI and for the verification result. Set before the handshake.
  void setExpectedHost(const std::string& host) { mExpectedHost = host; }
  // Offers this session for resumption in the next handshake (data
  // connections resume the control connection's session; vsftpd and proftpd
  // insist on it). Takes its own reference; null clears.
  void setResumeSession(SSL_SESSION* session);

  // The client handshake on a connected stream. 0 on success; -1 on failure,
  // after which the connection is shut down (see above) and a line explains
  // why in the host log.
  int startSSL(const ACE_Time_Value* timeout = 0);

  // Why the last startSSL() failed ("the TLS handshake failed: ..."), empty
  // after a success.
  const std::string& tlsFailure() const { return mTlsFailure; }

  // The OpenSSL session, or null while the stream is in the clear.
  SSL* ssl() const { return mSsl; }
  bool isSecure() const { return mSsl != nullptr; }
  // A new reference to the current TLS session (under TLS 1.3 the latest
  // ticket, which arrives after the handshake: ask after a read), or null.
  // The caller frees it with SSL_SESSION_free.
  SSL_SESSION* get1Session() const;
  // The last handshake resumed the offered session.
  bool sessionReused() const;

  // Writes all `n` buffers in order as one piece. Returns the number of
  // bytes written, or -1 (errno ETIME when the timeout ran out).
  ssize_t sendv_n(const iovec iov[], int n, const ACE_Time_Value* timeout = 0) const;
  // Writes all `n` bytes; `flags` must be 0. Returns n, or -1 (errno ETIME on
  // timeout); bytes may have been written before a failure.
  ssize_t send(const void* buf, size_t n, int flags, const ACE_Time_Value* timeout) const;
  ssize_t send_n(const void* buf, size_t n, const ACE_Time_Value* timeout = 0) const {
    return send(buf, n, 0, timeout);
  }

  // Waits up to `timeout` for data, then reads what is available into a
  // buffer it allocates with new char[] and records in io_vec (the caller
  // owns it: delete[] static_cast<char*>(io_vec->iov_base)). Returns the
  // count; 0 with no buffer when the peer has closed; -1 with no buffer on
  // timeout (errno ETIME) or error.
  ssize_t recvv(iovec* io_vec, const ACE_Time_Value* timeout = 0) const;
  // Reads at most `n` bytes into `buf`, waiting up to `timeout` for the
  // first. Same results as recvv.
  ssize_t recv(void* buf, size_t n, const ACE_Time_Value* timeout = 0) const;
  // Bytes already decrypted and buffered inside TLS. The reactor cannot see
  // them: a handler that stops reading while this is true must read again
  // (or return 1 from handle_input) instead of waiting for the next event.
  bool pending() const;
  // The last read that returned 0 saw the peer close TLS without
  // close_notify: the data may have been cut short.
  bool endedWithoutCloseNotify() const { return mUncleanEnd; }

  // Frees the TLS session without a word to the peer (no close_notify); the
  // stream goes on in the clear until close(), which then sends nothing but
  // the socket's own close.
  void dropTlsSilently() { freeSsl(); }

  // Ends TLS (sends close_notify; waits for the peer's only briefly, and
  // only on a resumed TLS 1.3 connection, for its ticket) and closes the
  // socket. Safe to call more than once. Returns 0, or -1 when closing
  // the socket failed.
  int close();

  // ACE_Svc_Handler and ACE_Connector call these through ACE_SOCK /
  // ACE_IPC_SAP: get_handle, set_handle, enable, disable, get_remote_addr.

 private:
  // Puts the socket into non-blocking mode.
  void ensureNonBlocking() const;
  // Waits until the socket is readable (events POLLIN) or writable
  // (POLLOUT) or the deadline passes. 1 ready, 0 timed out, -1 error.
  int waitFor(short events, const ACE_Time_Value* deadline) const;
  // The tail of every blocking send and receive: waitFor, and false with
  // errno ETIME when the deadline passed (errno as poll left it on an error).
  bool awaitReady(short events, const ACE_Time_Value* deadline) const;
  void freeSsl();
  // After our close_notify on a resumed TLS 1.3 connection: reads (and
  // drops) until the peer ends TLS too, briefly, to take in a late ticket.
  void awaitPeerClose();
  // Cuts the connection in both directions without releasing the handle.
  void abandon();

  ACE_SSL_Context* mContext = nullptr;
  bool mUseSSL = true;
  std::string mExpectedHost;
  SSL_SESSION* mResumeSession = nullptr;
  SSL* mSsl = nullptr;
  mutable bool mUncleanEnd = false;
  std::string mTlsFailure;
  bool mAbandoned = false;
};
