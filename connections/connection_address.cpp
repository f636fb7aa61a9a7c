#include "connections/connection_address.h"

#include <cctype>

namespace {

struct Scheme {
  const char* prefix;
  ConnectionType type;
};

// ftpes before ftps and ftp, so that the longest prefix wins.
constexpr Scheme kSchemes[] = {
    {"ftpes://", AUTH_TLS_SECURE},
    {"ftps://", SSL},
    {"ftp://", NONE},
};

uint16_t defaultPort(ConnectionType type) { return type == SSL ? 990 : 21; }

bool startsWithNoCase(const std::string& text, const char* prefix) {
  size_t i = 0;
  for (; prefix[i]; ++i)
    if (i >= text.size() || std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  return true;
}

const Scheme* schemeOf(const std::string& text) {
  for (const Scheme& scheme : kSchemes)
    if (startsWithNoCase(text, scheme.prefix)) return &scheme;
  return nullptr;
}

bool isControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent escapes decoded; "" with `problem` set when an escape is broken or
// a character (raw or decoded) is a control character.
std::string decoded(const std::string& text, const char* what, std::string& problem) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      const int high = i + 2 < text.size() ? hexValue(text[i + 1]) : -1;
      const int low = high < 0 ? -1 : hexValue(text[i + 2]);
      if (low < 0) {
        problem = std::string("the ") + what + " holds a \"%\" that is not followed by two hex digits";
        return std::string();
      }
      c = static_cast<char>(high * 16 + low);
      i += 2;
    }
    if (isControl(static_cast<unsigned char>(c))) {
      problem = std::string("the ") + what + " holds a line break or another control character";
      return std::string();
    }
    out += c;
  }
  return out;
}

bool isHostNameCharacter(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_';
}

// The host part: a name, an IPv4 address or a bracketed IPv6 address, and
// the port after it.
std::string readHostAndPort(const std::string& text, ConnectionAddress& address) {
  std::string portText;
  if (!text.empty() && text[0] == '[') {
    const size_t close = text.find(']');
    if (close == std::string::npos) return "the IPv6 address has no closing \"]\"";
    address.host = text.substr(1, close - 1);
    if (address.host.find(':') == std::string::npos) return "the brackets hold no IPv6 address";
    for (char c : address.host)
      if (hexValue(c) < 0 && c != ':' && c != '.') return "the brackets hold no IPv6 address";
    const std::string rest = text.substr(close + 1);
    if (!rest.empty() && rest[0] != ':') return "the IPv6 address is followed by something other than a port";
    if (!rest.empty()) portText = rest.substr(1);
    if (rest == ":") return "the port after \":\" is missing";
  } else {
    const size_t colon = text.find(':');
    if (colon != std::string::npos && text.find(':', colon + 1) != std::string::npos)
      return "an IPv6 address goes in brackets (ftp://user@[::1]:2121/)";
    address.host = text.substr(0, colon);
    if (colon != std::string::npos) {
      portText = text.substr(colon + 1);
      if (portText.empty()) return "the port after \":\" is missing";
    }
    if (address.host.empty()) return "the host is missing";
    for (char c : address.host)
      if (!isHostNameCharacter(c))
        return "the host may hold only letters, digits, \"-\", \".\" and \"_\" (an IPv6 address goes in brackets)";
  }
  if (!portText.empty()) {
    unsigned long port = 0;
    for (char c : portText) {
      if (!std::isdigit(static_cast<unsigned char>(c)) || portText.size() > 5) return "the port is no number from 1 to 65535";
      port = port * 10 + static_cast<unsigned long>(c - '0');
    }
    if (port < 1 || port > 65535) return "the port is no number from 1 to 65535";
    address.port = static_cast<uint16_t>(port);
  }
  return std::string();
}

std::string trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

bool looksLikeConnectionAddress(const std::string& text) { return schemeOf(text) != nullptr; }

std::string parseConnectionAddress(const std::string& typed, ConnectionAddress& result) {
  const std::string text = trimmed(typed);
  const Scheme* scheme = schemeOf(text);
  if (!scheme) return "an address begins with ftp://, ftps:// or ftpes://";
  ConnectionAddress address;
  address.type = scheme->type;
  address.port = defaultPort(scheme->type);

  const std::string rest = text.substr(std::string(scheme->prefix).size());
  for (char c : rest)
    if (isControl(static_cast<unsigned char>(c))) return "the address holds a line break or another control character";
  if (rest.find_first_of("?#") != std::string::npos)
    return "the address holds \"?\" or \"#\"; in a name write them as %3F and %23";

  const size_t slash = rest.find('/');
  const std::string authority = rest.substr(0, slash);
  const std::string rawPath = slash == std::string::npos ? std::string() : rest.substr(slash + 1);

  // The last "@": a user name typed as an e-mail address keeps its own.
  const size_t at = authority.rfind('@');
  std::string problem;
  if (at == std::string::npos) {
    address.user = "anonymous";
  } else {
    const std::string rawUser = authority.substr(0, at);
    if (rawUser.find(':') != std::string::npos)
      return "leave the password out of the address (user@host): you are asked for it, and an address is shown "
             "and kept in history";
    address.user = decoded(rawUser, "user name", problem);
    if (!problem.empty()) return problem;
    if (address.user.empty()) return "the user name before \"@\" is empty";
  }
  problem = readHostAndPort(authority.substr(at == std::string::npos ? 0 : at + 1), address);
  if (!problem.empty()) return problem;

  const std::string path = decoded(rawPath, "path", problem);
  if (!problem.empty()) return problem;
  // Empty parts ("a//b", a trailing "/") name nothing of their own.
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) address.path += (address.path.empty() ? "" : "/") + path.substr(start, end - start);
    start = end + 1;
  }
  result = address;
  return std::string();
}

std::string connectionNameOf(const ConnectionAddress& address) {
  std::string user = address.user;
  for (char& c : user)
    if (c == '/' || c == '\\') c = '_';
  const bool ipv6 = address.host.find(':') != std::string::npos;
  std::string name = user + "@" + (ipv6 ? "[" + address.host + "]" : address.host);
  if (address.port != defaultPort(address.type)) name += ":" + std::to_string(address.port);
  return name;
}
