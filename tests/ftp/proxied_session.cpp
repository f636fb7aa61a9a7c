#include "tests/ftp/proxied_session.h"

#include "ftp/CFTPConnection.h"
#include "platform/process_reactor.h"

namespace kestrel::test {

std::unique_ptr<FtpSession> makeProxiedSession(CTCCallbacks* callbacks, CConnectionMetadata* record,
                                               const ProxySettings& proxy, ServerCertificateCheck check) {
  auto session = std::make_unique<CFTPConnection>(process_reactor::reactor(), callbacks, record, std::move(check));
  session->useProxy(proxy);
  return session;
}

}  // namespace kestrel::test
