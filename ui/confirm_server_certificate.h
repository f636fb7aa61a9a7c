// Deciding whether the server of a TLS control connection may be trusted.
#pragma once

#include <memory>
#include <string>

#include "base/ServerCertificateCheck.h"

class TrustedCertificates;

// Reads the peer certificate of `ssl` (not taken over) and writes its report
// to the host log ("<<<<CERT INFO>>>>", the subject values,
// "<<<</CERT INFO>>>>", "Verify code: N", then the fingerprint, issuer,
// validity and every problem found). Goes on without a question when the
// certificate is trusted: the handshake verified it against the trusted
// roots at the connection's security level and it names `server`'s host in
// its subjectAltName, or the user trusted exactly this certificate for the
// server before (see TrustedCertificates). Otherwise asks the user (in the
// dialog helper when a display is available, otherwise as a yes/no request
// to the host), first saying so when the server's certificate has changed
// since the user trusted one, and blocks until the user answers. False for
// no certificate, a certificate without subject, Disconnect, the close box,
// a helper that failed, and wherever nobody may or can be asked.
bool confirmServerCertificate(ssl_st* ssl, const ServerIdentity& server, TrustedCertificates& trusted);

// The check the sessions run: confirmServerCertificate with decisions kept
// in `trusted`, which lives as long as the check.
ServerCertificateCheck certificateQuestion(std::shared_ptr<TrustedCertificates> trusted);

// Makes the verification result of a handshake on `ssl` mean something:
// OpenSSL's default trust store and the name the connection was made to (a
// host name, or an address literal, matched as kServerNameFlags say) as the
// expected identity. Call before the handshake. The handshake itself is not made to fail (the user decides).
// Returns false when OpenSSL refuses the name.
bool expectServerIdentity(ssl_st* ssl, const std::string& host);
