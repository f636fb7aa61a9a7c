// Why a server certificate is or is not trusted, in words for the user.
#pragma once

#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <string>
#include <vector>

// OpenSSL's SSL, named by its struct so that this header does not bring
// OpenSSL's SSL typedef next to the connection type enumerator SSL.
struct ssl_st;

struct CertificateVerification {
  // The handshake's verification passed: the chain leads to a root the
  // system trusts at the connection's security level, every certificate of
  // it is valid now, and the server's certificate names the host in its
  // subjectAltName. Nothing else makes a certificate trusted here.
  bool trusted = false;
  // Every reason it is not, once each, server's certificate first:
  // "expired on 2026-12-20 07:00:00 UTC", "not yet valid (valid from ...)",
  // "issued for evil.example, not for 127.0.0.1", "self-signed",
  // "issued by an authority that is not trusted", "signed with a weak
  // algorithm (SHA1)", "has a weak key (1024-bit RSA)", ...
  std::vector<std::string> problems;
};

// The handshake's verdict on the peer chain of `ssl` (not taken over), with
// every reason it is not trusted: the chain is walked again against the
// trusted roots of its context at its security level, collecting every error
// of the chain and of the name check rather than stopping at the first, as
// the handshake does. `host` is the name the connection was made to; an
// address literal is checked against the certificate's addresses, a name
// against its DNS names, never its common name; "" checks no name.
CertificateVerification verifyServerCertificate(ssl_st* ssl, const std::string& host);

// The name check's flags, for the handshake and the walk alike: no partial
// wildcards ("f*.example"), and no common-name fallback.
constexpr unsigned int kServerNameFlags = X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS | X509_CHECK_FLAG_NEVER_CHECK_SUBJECT;

// Certificate text as shown and logged: control characters become '?', so a
// crafted name cannot forge further lines.
std::string printableText(const unsigned char* data, int length);

// "2026-12-21 07:04:53 UTC"; "?" for a time OpenSSL cannot read.
std::string certificateTime(const ASN1_TIME* time);
