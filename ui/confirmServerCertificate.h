// Asking the user whether the server of a TLS control connection may be trusted.
#pragma once

#include <string>

// OpenSSL's SSL, named by its struct so that this header does not bring
// OpenSSL's SSL typedef next to the connection type enumerator SSL.
struct ssl_st;

// Reads the peer certificate of `ssl` (not taken over), writes its report to
// the host log ("<<<<CERT INFO>>>>", the subject values, "<<<</CERT INFO>>>>",
// "Verify code: N") and asks the user: in the dialog helper when a display is
// available, otherwise as a yes/no request to the host. Blocks until the user
// answers. True only when the user accepted; false for no certificate, a
// certificate without subject, Disconnect, the close box, a helper that
// failed, and when the current call may not prompt the user.
bool confirmServerCertificate(ssl_st* ssl);

// Makes the verification result of a handshake on `ssl` mean something:
// OpenSSL's default trust store and the name the connection was made to (a
// host name, or an address literal) as the expected identity. Call before the
// handshake. The handshake itself is not made to fail (the user decides).
// Returns false when OpenSSL refuses the name.
bool expectServerIdentity(ssl_st* ssl, const std::string& host);
