// The text forms of a connection's options, as the connections file and the
// editor write them. Parsers take the exact texts only: anything else is
// a value the caller keeps as it was and does not use.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "connections/ConnectionOptions.h"

namespace connection_options_text {

// "passive", "active", "auto".
std::string toText(DataConnection value);
std::optional<DataConnection> dataConnectionFrom(const std::string& text);
// "NONE", "SOCKS4A", "SOCKS5", "HTTP", "USER@HOST".
std::string toText(ProxyType value);
std::optional<ProxyType> proxyTypeFrom(const std::string& text);
// "auto", "mlsd", "list".
std::string toText(ListingMethod value);
std::optional<ListingMethod> listingFrom(const std::string& text);
// "file", "host".
std::string toText(PasswordStore value);
std::optional<PasswordStore> passwordStoreFrom(const std::string& text);
// "true", "false".
std::optional<bool> booleanFrom(const std::string& text);

// "FIRST-LAST", both decimal from 1 to 65535, FIRST <= LAST.
bool portRangeFrom(const std::string& text, uint16_t* first, uint16_t* last);
std::string portRangeText(uint16_t first, uint16_t last);
// Decimal digits only, 1 to 65535.
std::optional<uint16_t> portFrom(const std::string& text);
// A literal IPv4 (dotted, four parts of 0-255) or IPv6 address (RFC 4291's
// text forms, without brackets or a zone).
bool isIpAddress(const std::string& text);

// "auto", "UTF-8", or the name of a code page this system can convert
// names to and from.
bool isEncoding(const std::string& text);

// The commands of a post-login text: one a line (LF or CR LF), blank lines
// left out, each without the blanks around it.
std::vector<std::string> commandLines(const std::string& text);

}  // namespace connection_options_text
