// Why a server certificate is or is not trusted, in words for the user.
#pragma once

#include <openssl/x509.h>

#include <string>
#include <vector>

// OpenSSL's SSL, named by its struct so that this header does not bring
// OpenSSL's SSL typedef next to the connection type enumerator SSL.
struct ssl_st;

struct CertificateVerification {
  // The chain leads to a root the system trusts, every certificate of it is
  // valid now, and the server's certificate names the host.
  bool trusted = false;
  // Every reason it is not, once each, server's certificate first:
  // "expired on 2026-12-20 07:00:00 UTC", "not yet valid (valid from ...)",
  // "issued for evil.example, not for 127.0.0.1", "self-signed",
  // "issued by an authority that is not trusted", ...
  std::vector<std::string> problems;
};

// Verifies the peer chain of `ssl` (not taken over) against the trusted roots
// of its context, collecting every error of the chain and of the name check
// rather than stopping at the first, as the handshake does. `host` is the
// name the connection was made to; an address literal is checked against the
// certificate's addresses, a name against its names; "" checks no name.
CertificateVerification verifyServerCertificate(ssl_st* ssl, const std::string& host);

// Certificate text as shown and logged: control characters become '?', so a
// crafted name cannot forge further lines.
std::string printableText(const unsigned char* data, int length);

// "2026-12-21 07:04:53 UTC"; "?" for a time OpenSSL cannot read.
std::string certificateTime(const ASN1_TIME* time);
