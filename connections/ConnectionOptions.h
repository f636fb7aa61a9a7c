// A connection's settings beyond server and login: how data connections are
// made, the proxy, how folders are listed, what follows the login. Each has
// a default that is the behaviour of a record that does not name it.
#pragma once

#include <cstdint>
#include <string>

enum class DataConnection { kPassive, kActive, kAuto };  // auto: passive, then active when passive fails
enum class ProxyType { kNone, kSocks4a, kSocks5, kHttp, kUserAtHost };
enum class ListingMethod { kAuto, kMlsd, kList };  // auto: MLSD where FEAT lists MLST
// Where the login and proxy passwords are kept: the connections file, or the
// host's own password store (the file then holds neither).
enum class PasswordStore { kFile, kHost };

struct ConnectionOptions {
  DataConnection dataConnection = DataConnection::kPassive;
  // The local ports an active data connection may listen on; 0-0 for any.
  uint16_t activePortFirst = 0;
  uint16_t activePortLast = 0;
  std::string activeAddress;  // announced in PORT/EPRT; "" for the control connection's own
  ProxyType proxyType = ProxyType::kNone;
  std::string proxyHost;
  uint16_t proxyPort = 0;  // 0: the type's usual port (proxyPortOrDefault)
  std::string proxyUsername;
  std::string proxyPassword;  // clear in memory only
  bool listHidden = true;     // "LIST -a" where LIST is used
  ListingMethod listing = ListingMethod::kAuto;
  std::string postLogin;    // commands, one a line
  std::string startFolder;  // "" for the folder the server gives at login
  bool keepAlive = true;
  // How the server writes names: "auto" (UTF-8 where FEAT offers it, else
  // the server's bytes as they are), "UTF-8", or a code page's name.
  std::string encoding = "auto";
  PasswordStore passwordStore = PasswordStore::kFile;

  bool operator==(const ConnectionOptions& other) const;
  bool operator!=(const ConnectionOptions& other) const { return !(*this == other); }
  bool hasPortRange() const { return activePortFirst != 0; }
  // 1080 for SOCKS, 8080 for HTTP, 21 for a USER@HOST proxy, unless set.
  uint16_t proxyPortOrDefault() const;
};
