// A real session that goes through a proxy. Apart from the tests that use
// it: the session's header brings OpenSSL, whose SSL clashes with the
// record's connection type of that name.
#pragma once

#include <memory>

#include "base/ServerCertificateCheck.h"
#include "ftp/FtpSession.h"
#include "wire/ProxySettings.h"

class CConnectionMetadata;
class CTCCallbacks;

namespace kestrel::test {

std::unique_ptr<FtpSession> makeProxiedSession(CTCCallbacks* callbacks, CConnectionMetadata* record,
                                               const ProxySettings& proxy, ServerCertificateCheck check);

}  // namespace kestrel::test
