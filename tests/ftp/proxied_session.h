// A real session that goes through a proxy, and what its certificate check
// sees. Apart from the tests that use them: the session's header and
// OpenSSL's bring OpenSSL's SSL, which clashes with the record's connection
// type of that name.
#pragma once

#include <memory>
#include <string>

#include "base/ServerCertificateCheck.h"
#include "ftp/FtpSession.h"
#include "wire/ProxySettings.h"

class CConnectionMetadata;
class CTCCallbacks;

namespace kestrel::test {

std::unique_ptr<FtpSession> makeProxiedSession(CTCCallbacks* callbacks, CConnectionMetadata* record,
                                               const ProxySettings& proxy, ServerCertificateCheck check);

// The SHA-1 fingerprint of the certificate the TLS peer presented, in the
// form of TestCertificate::sha1Fingerprint; empty when there is none.
std::string peerFingerprint(ssl_st* ssl);

}  // namespace kestrel::test
