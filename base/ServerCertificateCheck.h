// The question whether the server behind a TLS connection may be trusted.
//
// The session asks it after every TLS handshake of a control connection; the
// layer that can talk to the user (the dialogs, the host's request callback)
// provides the answer, so the network code never depends on it.
#pragma once

#include <functional>

// OpenSSL's SSL, named by its struct so that this header does not bring
// OpenSSL's SSL typedef next to the connection type enumerator SSL.
struct ssl_st;

// Given the connection right after its handshake (not taken over); true when
// the session may go on, false to disconnect. Blocks while the user decides.
using ServerCertificateCheck = std::function<bool(ssl_st* ssl)>;
