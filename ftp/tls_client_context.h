// The TLS client context every control and data connection uses.
#pragma once

#include <memory>

#include <openssl/ssl.h>

#include "ace/SSL/SSL_Context.h"

// A new client context: OpenSSL's version-flexible method with TLS 1.2 as
// the lowest version, the system's trusted roots (loaded on first use and
// shared by every context while the library is loaded), and peer
// verification recorded but not enforced (the user decides on the
// certificate report). Null, with a line in the host log, when OpenSSL
// cannot make one.
std::unique_ptr<ACE_SSL_Context> newClientTlsContext();

// A session of this context's server to offer on a new data connection, or
// null. The caller owns the returned reference (SSL_SESSION_free). Every
// session a handshake on the context makes is kept for this: TLS 1.3
// tickets are used once each (servers such as vsftpd accept a ticket only
// once), a TLS 1.2 session is offered again and again.
SSL_SESSION* takeSessionForResumption(ACE_SSL_Context* context);
// Whether takeSessionForResumption() has one to give.
bool hasSessionForResumption(ACE_SSL_Context* context);

#include "ftp/tls_test_hooks.h"
