#include "ftp/SessionSettings.h"

#include "connections/CConnectionMetadata.h"
#include "ftp/server_addresses.h"

namespace {

TlsMode tlsModeOf(ConnectionType type) {
  switch (type) {
    case SSL: return TlsMode::kImplicit;
    case AUTH_SSL: return TlsMode::kAuthSsl;
    case AUTH_TLS: return TlsMode::kAuthTls;
    case AUTH_TLS_SECURE: return TlsMode::kAuthTlsSecure;
    case NONE:
    case PLAIN: return TlsMode::kNone;
  }
  return TlsMode::kNone;
}

}  // namespace

SessionSettings sessionSettingsOf(const CConnectionMetadata& record) {
  SessionSettings settings;
  settings.session = record.getSession();
  // The brackets of "[::1]" belong to the field, not to the address: the
  // resolver, the certificate check and the server see the bare address.
  settings.host = server_addresses::withoutBrackets(record.getHost());
  settings.port = record.getPort();
  settings.user = record.getUsername();
  settings.password = record.getPassword();
  settings.tls = tlsModeOf(record.getType());
  return settings;
}

std::string SessionSettings::loginUser() const {
  if (proxy.type != ProxyType::kUserAtHost) return user;
  const std::string where = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  return user + "@" + where + (port == 21 ? std::string() : ":" + std::to_string(port));
}

ServerIdentity serverIdentityOf(const SessionSettings& settings) {
  ServerIdentity server;
  server.session = settings.session;
  if (settings.proxy.type == ProxyType::kUserAtHost) {
    server.host = server_addresses::withoutBrackets(settings.proxy.host);
    server.port = settings.proxy.effectivePort();
    return server;
  }
  server.host = settings.host;
  server.port = settings.port;
  return server;
}
