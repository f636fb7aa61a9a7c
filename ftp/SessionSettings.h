// What the FTP session needs of a connection record, in a form that can sit
// beside OpenSSL: the record's ConnectionType has an enumerator named SSL,
// which clashes with OpenSSL's SSL type, so code that includes OpenSSL
// never includes the record's header and reads the record through this.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/ServerCertificateCheck.h"
#include "ftp/DataConnectionOptions.h"
#include "wire/ProxySettings.h"

class CConnectionMetadata;

enum class TlsMode {
  kNone,           // NONE and PLAIN
  kImplicit,       // SSL: TLS from the first byte, data protected
  kAuthSsl,        // "AUTH SSL", data protected
  kAuthTls,        // "AUTH TLS", data in the clear
  kAuthTlsSecure,  // "AUTH TLS", then "PBSZ 0" / "PROT P", data protected
};

// How folders are listed.
struct ListingSettings {
  enum class Command { kAuto, kMlsd, kList };  // auto: MLSD where FEAT lists MLST
  Command command = Command::kAuto;
  bool listHidden = true;  // "LIST -a" where LIST is used
};

struct SessionSettings {
  std::string session;  // the connection's name
  std::string host;  // without the brackets of "[::1]"
  uint16_t port = 21;
  std::string user;
  std::string password;  // empty: ask the user at "331"
  TlsMode tls = TlsMode::kNone;
  DataConnectionOptions dataConnection;
  ProxySettings proxy;  // every connection of the session goes through it
  ListingSettings listing;
  std::vector<std::string> postLogin;  // sent after each login, in order
  std::string startFolder;             // "": the folder the server names at login
  std::string encoding = "auto";       // "auto", "UTF-8" or a code page's name

  // The user name "USER" sends: through a USER@HOST proxy
  // "user@host[:port]" (the port when it is not 21), else the user's own.
  std::string loginUser() const;

  bool usesAuth() const { return tls == TlsMode::kAuthSsl || tls == TlsMode::kAuthTls || tls == TlsMode::kAuthTlsSecure; }
  bool protectsData() const { return tls == TlsMode::kImplicit || tls == TlsMode::kAuthSsl || tls == TlsMode::kAuthTlsSecure; }
};

// A snapshot of the record's current values.
SessionSettings sessionSettingsOf(const CConnectionMetadata& record);

// The peer the certificate check is about: the server, also through a
// SOCKS or HTTP tunnel; through a USER@HOST proxy the proxy, which is the
// other end of every TLS connection then.
ServerIdentity serverIdentityOf(const SessionSettings& settings);
