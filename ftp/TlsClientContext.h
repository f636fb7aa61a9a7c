// The TLS client context every control and data connection uses.
#pragma once

#include <memory>

#include "ace/SSL/SSL_Context.h"

// A new client context: OpenSSL's version-flexible method with TLS 1.2 as
// the lowest version, the system's trusted roots loaded, and peer
// verification recorded but not enforced (the user decides on the
// certificate report). Null, with a line in the host log, when OpenSSL
// cannot make one.
std::unique_ptr<ACE_SSL_Context> newClientTlsContext();

#include "ftp/TlsTestHooks.h"
