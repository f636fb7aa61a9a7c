/*
 * Carries bytes between the stream and the handshake, which decides what to send and when it is
 * done. open() acts on the step from start(), reads what the handshake wants, gives it to take()
 * and acts on the step that comes back, until the handshake opens or refuses or the stream fails.
 * One deadline covers the whole exchange.
 */
#include "wire/proxy_tunnel.h"

#include <cerrno>
#include <cstring>

#include "ace/OS_NS_sys_time.h"

namespace proxy_tunnel {
namespace {

// What is left of the limit, never below zero (a last look without waiting).
const ACE_Time_Value* left(const ACE_Time_Value* deadline, ACE_Time_Value& storage) {
  if (!deadline) return nullptr;
  // The stream calls take a remaining span, not a point in time, so it is worked out afresh before
  // a call: 10 s into a limit of 30 s, 20 s are left.
  storage = *deadline - ACE_OS::gettimeofday();
  if (storage < ACE_Time_Value::zero) storage = ACE_Time_Value::zero;
  return &storage;
}

// Depends on errno, so it must follow the failed call directly.
Outcome failed(std::string& why, const char* doing) {
  if (errno == ETIME || errno == ETIMEDOUT) {
    why = std::string("the proxy did not answer in time while ") + doing;
    return Outcome::kTimedOut;
  }
  why = std::string("the connection to the proxy failed while ") + doing + ": " + std::strerror(errno);
  return Outcome::kClosed;
}

}  // namespace

Outcome open(ACE_SSL_SOCK_Stream2& stream, ProxyHandshake& handshake, const ACE_Time_Value* timeout,
             std::string& why) {
  ACE_Time_Value deadlineStorage;
  const ACE_Time_Value* deadline = nullptr;
  if (timeout) {
    deadlineStorage = ACE_OS::gettimeofday() + *timeout;
    deadline = &deadlineStorage;
  }
  ProxyStep step = handshake.start();
  char buffer[512];
  for (;;) {
    ACE_Time_Value storage;
    switch (step.kind) {
      case ProxyStep::Kind::kOpen: return Outcome::kOpen;
      case ProxyStep::Kind::kRefused: why = step.why; return Outcome::kRefused;
      case ProxyStep::Kind::kSend:
        if (stream.send_n(step.bytes.data(), step.bytes.size(), left(deadline, storage)) !=
            static_cast<ssize_t>(step.bytes.size()))
          return failed(why, "sending the request");
        break;
      case ProxyStep::Kind::kRead: break;
    }
    // Reading no more than the handshake wants leaves the server's own first bytes in the stream
    // for the caller.
    size_t room = handshake.wanted();
    if (room > sizeof buffer) room = sizeof buffer;
    // A read of zero bytes could return 0 and pass for a closed connection.
    if (room == 0) {
      why = "the proxy handshake stalled";
      return Outcome::kRefused;
    }
    const ssize_t got = stream.recv(buffer, room, left(deadline, storage));
    if (got == 0) {
      why = "the proxy closed the connection during the handshake";
      return Outcome::kClosed;
    }
    if (got < 0) return failed(why, "awaiting its reply");
    step = handshake.take(buffer, static_cast<size_t>(got));
  }
}

}  // namespace proxy_tunnel
