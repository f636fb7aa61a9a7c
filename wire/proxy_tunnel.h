// Runs a proxy's handshake on a connection that has just reached the proxy:
// after it the stream carries the server's bytes, as if connected to it.
#pragma once

#include <string>

#include "ace/Time_Value.h"
#include "wire/ACE_SSL_SOCK_Stream2.h"
#include "wire/ProxyHandshake.h"

namespace proxy_tunnel {

enum class Outcome { kOpen, kRefused, kTimedOut, kClosed };

// Talks `handshake` through on `stream` (in the clear) for at most
// `timeout` (null: no limit). `why` says what went wrong otherwise.
Outcome open(ACE_SSL_SOCK_Stream2& stream, ProxyHandshake& handshake, const ACE_Time_Value* timeout,
             std::string& why);

}  // namespace proxy_tunnel
