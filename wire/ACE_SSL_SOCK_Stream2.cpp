#include "wire/ACE_SSL_SOCK_Stream2.h"

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include <openssl/err.h>
#include <openssl/x509v3.h>

#include "ace/OS_NS_sys_time.h"
#include "ace/OS_NS_unistd.h"
#include "log/CLog.h"
#include "platform/socket_io.h"

namespace {

// Largest single plain read; TLS reads stop at this much decrypted text too.
constexpr size_t kMaxReadChunk = 256 * 1024;
constexpr size_t kTlsReadChunk = 64 * 1024;
// How long close() lets close_notify wait for room in the send buffer.
constexpr int kShutdownWaitMs = 1000;
// How long a resumed TLS 1.3 connection waits for the server's new ticket.
constexpr int kTicketWaitMs = 250;

// The absolute deadline for a relative timeout, or null for none.
const ACE_Time_Value* deadlineFor(const ACE_Time_Value* timeout, ACE_Time_Value& storage) {
  if (!timeout) return nullptr;
  storage = ACE_OS::gettimeofday() + *timeout;
  return &storage;
}

std::string opensslErrors() {
  std::string text;
  unsigned long code;
  char buffer[256];
  while ((code = ERR_get_error()) != 0) {
    ERR_error_string_n(code, buffer, sizeof buffer);
    if (!text.empty()) text += "; ";
    text += buffer;
  }
  return text;
}

}  // namespace

ACE_SSL_SOCK_Stream2::ACE_SSL_SOCK_Stream2() = default;

ACE_SSL_SOCK_Stream2::~ACE_SSL_SOCK_Stream2() {
  close();
  setResumeSession(nullptr);
}

void ACE_SSL_SOCK_Stream2::setResumeSession(SSL_SESSION* session) {
  if (session) SSL_SESSION_up_ref(session);
  if (mResumeSession) SSL_SESSION_free(mResumeSession);
  mResumeSession = session;
}

void ACE_SSL_SOCK_Stream2::ensureNonBlocking() const {
  // Checked on every call: ACE's connector switches the socket back to
  // blocking after connecting.
  ACE_HANDLE handle = get_handle();
  if (handle == ACE_INVALID_HANDLE) return;
  socket_io::makeNonBlocking(handle);
}

int ACE_SSL_SOCK_Stream2::waitFor(short events, const ACE_Time_Value* deadline) const {
  for (;;) {
    int waitMs = -1;
    if (deadline) {
      ACE_Time_Value left = *deadline - ACE_OS::gettimeofday();
      // A deadline that has passed still gets one look without waiting.
      waitMs = left <= ACE_Time_Value::zero ? 0 : static_cast<int>(left.msec()) + 1;
    }
    int result = socket_io::pollOne(get_handle(), events, waitMs);
    if (result > 0) return 1;
    if (result == 0 && waitMs == 0) return 0;
    if (result < 0 && errno != EINTR) return -1;
  }
}

bool ACE_SSL_SOCK_Stream2::awaitReady(short events, const ACE_Time_Value* deadline) const {
  int ready = waitFor(events, deadline);
  if (ready == 0) errno = ETIME;
  return ready > 0;
}

int ACE_SSL_SOCK_Stream2::startSSL(const ACE_Time_Value* timeout) {
  CLog& log = getLog();
  if (get_handle() == ACE_INVALID_HANDLE) {
    log.log("ACE_SSL_SOCK_Stream2::startSSL: no connection to secure");
    return -1;
  }
  if (mSsl) return 0;
  mTlsFailure.clear();
  SSL_CTX* ctx = mContext ? mContext->context() : nullptr;
  if (!ctx || !(mSsl = SSL_new(ctx))) {
    mTlsFailure = "no TLS context: " + opensslErrors();
    log << "ACE_SSL_SOCK_Stream2::startSSL: " << mTlsFailure << endLog;
    abandon();
    return -1;
  }
  SSL_set_fd(mSsl, socket_io::tlsDescriptor(get_handle()));
  SSL_set_connect_state(mSsl);
  if (!mExpectedHost.empty()) {
    if (socket_io::isIpLiteral(mExpectedHost)) {
      X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(mSsl), mExpectedHost.c_str());
    } else {
      SSL_set_tlsext_host_name(mSsl, mExpectedHost.c_str());
      SSL_set1_host(mSsl, mExpectedHost.c_str());
    }
  }
  if (mResumeSession) SSL_set_session(mSsl, mResumeSession);

  ensureNonBlocking();
  ACE_Time_Value storage;
  const ACE_Time_Value* deadline = deadlineFor(timeout, storage);
  ERR_clear_error();
  for (;;) {
    int result = SSL_connect(mSsl);
    if (result == 1) return 0;
    int error = SSL_get_error(mSsl, result);
    short events = error == SSL_ERROR_WANT_READ ? POLLIN : error == SSL_ERROR_WANT_WRITE ? POLLOUT : 0;
    if (events == 0) {
      std::string why = opensslErrors();
      if (why.empty()) why = error == SSL_ERROR_SYSCALL ? "connection closed by the server" : "protocol error";
      mTlsFailure = "the TLS handshake failed: " + why;
      log << "ACE_SSL_SOCK_Stream2::startSSL: " << mTlsFailure << endLog;
      abandon();
      return -1;
    }
    int ready = waitFor(events, deadline);
    if (ready <= 0) {
      mTlsFailure = "the TLS handshake timed out";
      log << "ACE_SSL_SOCK_Stream2::startSSL: " << mTlsFailure << endLog;
      abandon();
      errno = ETIME;
      return -1;
    }
  }
}

void ACE_SSL_SOCK_Stream2::awaitPeerClose() {
  // Tickets are single-use at vsftpd and proftpd, so the next data
  // connection needs the one this connection earned. A connection that
  // ends before it was read (a small upload) still has it on the way: it
  // comes before the peer's own close_notify.
  ACE_Time_Value wait(0, kTicketWaitMs * 1000);
  ACE_Time_Value storage;
  const ACE_Time_Value* deadline = deadlineFor(&wait, storage);
  char discard[4096];
  for (;;) {
    int count = SSL_read(mSsl, discard, sizeof discard);
    if (count > 0) continue;
    if (SSL_get_error(mSsl, count) != SSL_ERROR_WANT_READ || waitFor(POLLIN, deadline) <= 0) break;
  }
  ERR_clear_error();
}

SSL_SESSION* ACE_SSL_SOCK_Stream2::get1Session() const { return mSsl ? SSL_get1_session(mSsl) : nullptr; }

bool ACE_SSL_SOCK_Stream2::sessionReused() const { return mSsl && SSL_session_reused(mSsl) == 1; }

ssize_t ACE_SSL_SOCK_Stream2::sendv_n(const iovec iov[], int n, const ACE_Time_Value* timeout) const {
  // One write for the whole command: servers see it in one read, and under
  // TLS it becomes one record.
  std::string joined;
  for (int i = 0; i < n; ++i) joined.append(static_cast<const char*>(iov[i].iov_base), iov[i].iov_len);
  return send(joined.data(), joined.size(), 0, timeout);
}

ssize_t ACE_SSL_SOCK_Stream2::send(const void* buf, size_t n, int flags, const ACE_Time_Value* timeout) const {
  if (get_handle() == ACE_INVALID_HANDLE || mAbandoned) {
    errno = ENOTCONN;
    return -1;
  }
  ensureNonBlocking();
  ACE_Time_Value storage;
  const ACE_Time_Value* deadline = deadlineFor(timeout, storage);
  const char* data = static_cast<const char*>(buf);
  size_t done = 0;
  while (done < n) {
    short events = 0;
    if (mSsl) {
      ERR_clear_error();
      int chunk = static_cast<int>(std::min<size_t>(n - done, 1 << 30));
      int result = SSL_write(mSsl, data + done, chunk);
      if (result > 0) {
        done += static_cast<size_t>(result);
        continue;
      }
      int error = SSL_get_error(mSsl, result);
      if (error == SSL_ERROR_WANT_WRITE) events = POLLOUT;
      else if (error == SSL_ERROR_WANT_READ) events = POLLIN;
      else {
        if (errno == 0 || errno == EAGAIN) errno = EPIPE;
        return -1;
      }
    } else {
      ssize_t result = socket_io::sendSome(get_handle(), data + done, n - done);
      if (result > 0) {
        done += static_cast<size_t>(result);
        continue;
      }
      if (result < 0 && errno == EINTR) continue;
      if (result < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) events = POLLOUT;
      else return -1;
    }
    if (!awaitReady(events, deadline)) return -1;
  }
  return static_cast<ssize_t>(n);
}

ssize_t ACE_SSL_SOCK_Stream2::recv(void* buf, size_t n, const ACE_Time_Value* timeout) const {
  if (get_handle() == ACE_INVALID_HANDLE || mAbandoned) {
    errno = ENOTCONN;
    return -1;
  }
  if (n == 0) return 0;
  ensureNonBlocking();
  ACE_Time_Value storage;
  const ACE_Time_Value* deadline = deadlineFor(timeout, storage);
  char* data = static_cast<char*>(buf);
  for (;;) {
    short events = 0;
    if (mSsl) {
      ERR_clear_error();
      errno = 0;
      size_t got = 0;
      int result = SSL_read_ex(mSsl, data, n, &got);
      if (result == 1) {
        // Take what else is decrypted already, up to the caller's room.
        while (got < n && SSL_pending(mSsl) > 0) {
          size_t more = 0;
          if (SSL_read_ex(mSsl, data + got, n - got, &more) != 1) break;
          got += more;
        }
        return static_cast<ssize_t>(got);
      }
      int error = SSL_get_error(mSsl, result);
      if (error == SSL_ERROR_ZERO_RETURN) {
        mUncleanEnd = false;
        return 0;
      }
      if (error == SSL_ERROR_WANT_READ) events = POLLIN;
      else if (error == SSL_ERROR_WANT_WRITE) events = POLLOUT;
      else {
        unsigned long reason = ERR_peek_error();
        // OpenSSL 3 reports a close without close_notify as a protocol error.
        if ((error == SSL_ERROR_SYSCALL && errno == 0) ||
            (error == SSL_ERROR_SSL && ERR_GET_REASON(reason) == SSL_R_UNEXPECTED_EOF_WHILE_READING)) {
          ERR_clear_error();
          mUncleanEnd = true;
          return 0;
        }
        if (errno == 0) errno = ECONNRESET;
        return -1;
      }
    } else {
      ssize_t result = socket_io::receiveSome(get_handle(), data, n);
      if (result >= 0) return result;
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) events = POLLIN;
      else return -1;
    }
    if (!awaitReady(events, deadline)) return -1;
  }
}

ssize_t ACE_SSL_SOCK_Stream2::recvv(iovec* io_vec, const ACE_Time_Value* timeout) const {
  io_vec->iov_base = nullptr;
  io_vec->iov_len = 0;
  size_t size = kTlsReadChunk;
  if (!mSsl && !mAbandoned) {
    // Waits first, so the buffer can be sized to what has arrived.
    ACE_Time_Value storage;
    const ACE_Time_Value* deadline = deadlineFor(timeout, storage);
    if (get_handle() == ACE_INVALID_HANDLE) {
      errno = ENOTCONN;
      return -1;
    }
    if (!awaitReady(POLLIN, deadline)) return -1;
    int available = socket_io::bytesQueued(get_handle());
    if (available > 0)
      size = std::min<size_t>(static_cast<size_t>(available), kMaxReadChunk);
    else
      size = 1;  // readable with nothing queued: the peer has closed
    static const ACE_Time_Value kNoWait(0);
    timeout = &kNoWait;
  }
  char* buffer = new char[size];
  ssize_t count = recv(buffer, size, timeout);
  if (count <= 0) {
    delete[] buffer;
    return count;
  }
  io_vec->iov_base = buffer;
  io_vec->iov_len = static_cast<size_t>(count);
  return count;
}

bool ACE_SSL_SOCK_Stream2::pending() const { return mSsl && SSL_pending(mSsl) > 0; }

void ACE_SSL_SOCK_Stream2::abandon() {
  freeSsl();
  mAbandoned = true;
  if (get_handle() != ACE_INVALID_HANDLE) socket_io::shutdownBoth(get_handle());
}

void ACE_SSL_SOCK_Stream2::freeSsl() {
  if (mSsl) SSL_free(mSsl);
  mSsl = nullptr;
}

int ACE_SSL_SOCK_Stream2::close() {
  if (mSsl && get_handle() != ACE_INVALID_HANDLE) {
    ensureNonBlocking();
    ERR_clear_error();
    // Take in TLS 1.3 session tickets that arrived unread (an upload never
    // reads): the next data connection needs a fresh one to resume.
    if (SSL_version(mSsl) >= TLS1_3_VERSION) {
      char byte;
      SSL_peek(mSsl, &byte, 1);
      ERR_clear_error();
    }
    // One-way shutdown: a peer that does not answer must not hold us up.
    int result = SSL_shutdown(mSsl);
    if (result < 0 && SSL_get_error(mSsl, result) == SSL_ERROR_WANT_WRITE) {
      ACE_Time_Value wait(0, kShutdownWaitMs * 1000);
      ACE_Time_Value storage;
      if (waitFor(POLLOUT, deadlineFor(&wait, storage)) > 0) result = SSL_shutdown(mSsl);
    }
    ERR_clear_error();
    if (result == 0 && mResumeSession && SSL_version(mSsl) >= TLS1_3_VERSION) awaitPeerClose();
  }
  freeSsl();
  mAbandoned = false;
  if (get_handle() == ACE_INVALID_HANDLE) return 0;
  int result = ACE_OS::closesocket(get_handle());
  set_handle(ACE_INVALID_HANDLE);
  return result;
}
