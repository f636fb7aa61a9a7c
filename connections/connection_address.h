// An address typed for a connection made on the spot (Quick connect, the
// command-line host):
//
//   ftp://user@host[:port]/path     no TLS, port 21
//   ftps://user@host[:port]/path    TLS from the first byte, port 990
//   ftpes://user@host[:port]/path   AUTH TLS with protected data, port 21
//
// The host may be an IPv6 address in brackets ("[::1]"). The user and the
// path may hold percent escapes ("%40" for "@"). The path is read below the
// folder the server gives at login: "/" or nothing is that folder.
//
// A password in the address ("user:secret@host") is refused: an address is
// shown in the panel, in logs and in a shell's history, a password must not
// be. So is anything that would reach a command line of the server as more
// than its argument (a line break or another control character, also as a
// percent escape). Nothing here touches the network.
#pragma once

#include <cstdint>
#include <string>

#include "connections/ConnectionType.h"

struct ConnectionAddress {
  ConnectionType type = NONE;
  std::string user;  // decoded; "anonymous" when the address names none
  std::string host;  // a name or an address; an IPv6 address without its brackets
  uint16_t port = 21;
  std::string path;  // decoded, its parts joined by "/", none at either end; "" for the login folder
};

// Why the text is no address we can open ("" when it is one; then `address`
// holds it). The reason never repeats the text: it may hold a password.
std::string parseConnectionAddress(const std::string& text, ConnectionAddress& address);

// The text begins with one of the three schemes (in any case): it is meant as
// an address, not as a path.
bool looksLikeConnectionAddress(const std::string& text);

// The folder name the connection gets at the plugin's root: "user@host", with
// ":port" when the port is not the scheme's own. A path separator in the
// user name shows as "_" (the name is one path element; the login keeps the
// real user name).
std::string connectionNameOf(const ConnectionAddress& address);
