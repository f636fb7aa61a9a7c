/*
 * Turns a stored connection record into the settings a session runs on, and derives the login name
 * and the server's identity from them. sessionSettingsOf() strips the brackets from the host, and
 * loginUser() relies on that when it adds them again. A kUserAtHost proxy changes both derived
 * values: the real server moves into the login name, and the identity becomes the proxy's.
 */
#include "ftp/SessionSettings.h"

#include "connections/CConnectionMetadata.h"
#include "connections/connection_options_text.h"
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
  // A type without a case above ends here as kNone, the same as PLAIN, so a new TLS type needs its
  // own case.
  return TlsMode::kNone;
}

DataConnectionOptions dataConnectionOf(const ConnectionOptions& options) {
  DataConnectionMode mode = DataConnectionMode::passive;
  switch (options.dataConnection) {
    case DataConnection::kPassive: mode = DataConnectionMode::passive; break;
    case DataConnection::kActive: mode = DataConnectionMode::active; break;
    case DataConnection::kAuto: mode = DataConnectionMode::automatic; break;
  }
  return DataConnectionOptions(mode, options.activePortFirst, options.activePortLast, options.activeAddress);
}

ProxySettings proxyOf(const ConnectionOptions& options) {
  ProxySettings proxy;
  switch (options.proxyType) {
    // Returning early leaves the other fields at their defaults, so a proxy host or password still
    // stored in the options is not carried along.
    case ProxyType::kNone: return proxy;
    case ProxyType::kSocks4a: proxy.type = ProxyKind::kSocks4a; break;
    case ProxyType::kSocks5: proxy.type = ProxyKind::kSocks5; break;
    case ProxyType::kHttp: proxy.type = ProxyKind::kHttp; break;
    case ProxyType::kUserAtHost: proxy.type = ProxyKind::kUserAtHost; break;
  }
  proxy.host = server_addresses::withoutBrackets(options.proxyHost);
  proxy.port = options.proxyPortOrDefault();
  proxy.username = options.proxyUsername;
  proxy.password = options.proxyPassword;
  return proxy;
}

ListingSettings listingOf(const ConnectionOptions& options) {
  ListingSettings listing;
  switch (options.listing) {
    case ListingMethod::kAuto: listing.command = ListingSettings::Command::kAuto; break;
    case ListingMethod::kMlsd: listing.command = ListingSettings::Command::kMlsd; break;
    case ListingMethod::kList: listing.command = ListingSettings::Command::kList; break;
  }
  listing.listHidden = options.listHidden;
  return listing;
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
  const ConnectionOptions& options = record.getOptions();
  settings.dataConnection = dataConnectionOf(options);
  settings.proxy = proxyOf(options);
  settings.listing = listingOf(options);
  settings.postLogin = connection_options_text::commandLines(options.postLogin);
  settings.startFolder = options.startFolder;
  settings.encoding = options.encoding;
  return settings;
}

// With user "ann", host "::1" and port 2121 this gives "ann@[::1]:2121"; with port 21 it gives
// "ann@[::1]". The brackets keep the address's colons apart from the one before the port.
std::string SessionSettings::loginUser() const {
  if (proxy.type != ProxyKind::kUserAtHost) return user;
  const std::string where = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  return user + "@" + where + (port == 21 ? std::string() : ":" + std::to_string(port));
}

// The other proxy kinds keep the real server's host and port. Brackets are stripped here as well,
// so settings filled in without proxyOf() give the same identity.
ServerIdentity serverIdentityOf(const SessionSettings& settings) {
  ServerIdentity server;
  server.session = settings.session;
  if (settings.proxy.type == ProxyKind::kUserAtHost) {
    server.host = server_addresses::withoutBrackets(settings.proxy.host);
    server.port = settings.proxy.effectivePort();
    return server;
  }
  server.host = settings.host;
  server.port = settings.port;
  return server;
}
