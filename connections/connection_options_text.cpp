#include "connections/connection_options_text.h"

#include <cstdlib>

#include "platform/code_page.h"

namespace connection_options_text {

namespace {

template <class Value, size_t N>
std::optional<Value> lookUp(const std::pair<const char*, Value> (&table)[N], const std::string& text) {
  for (const auto& entry : table)
    if (text == entry.first) return entry.second;
  return std::nullopt;
}

template <class Value, size_t N>
std::string nameOf(const std::pair<const char*, Value> (&table)[N], Value value) {
  for (const auto& entry : table)
    if (value == entry.second) return entry.first;
  return table[0].first;
}

const std::pair<const char*, DataConnection> kDataConnections[] = {
    {"passive", DataConnection::kPassive}, {"active", DataConnection::kActive}, {"auto", DataConnection::kAuto}};
const std::pair<const char*, ProxyType> kProxyTypes[] = {{"NONE", ProxyType::kNone},
                                                         {"SOCKS4A", ProxyType::kSocks4a},
                                                         {"SOCKS5", ProxyType::kSocks5},
                                                         {"HTTP", ProxyType::kHttp},
                                                         {"USER@HOST", ProxyType::kUserAtHost}};
const std::pair<const char*, ListingMethod> kListings[] = {
    {"auto", ListingMethod::kAuto}, {"mlsd", ListingMethod::kMlsd}, {"list", ListingMethod::kList}};

bool isDigits(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

bool isHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool isIpv4(const std::string& text) {
  size_t start = 0;
  for (int part = 0; part < 4; ++part) {
    const size_t end = part == 3 ? text.size() : text.find('.', start);
    if (end == std::string::npos) return false;
    const std::string digits = text.substr(start, end - start);
    // No leading zeros: "010" reads as octal to some resolvers.
    if (!isDigits(digits) || digits.size() > 3 || (digits.size() > 1 && digits[0] == '0')) return false;
    if (std::strtoul(digits.c_str(), nullptr, 10) > 255) return false;
    start = end + 1;
  }
  return true;
}

// Counts the groups of one side of "::" ("" has none); false for a bad
// group. A dotted IPv4 tail, allowed only at the very end, counts two.
bool countGroups(const std::string& side, bool endsAddress, int* groups) {
  if (side.empty()) return true;
  size_t start = 0;
  while (true) {
    const size_t end = side.find(':', start);
    const std::string group = side.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (end == std::string::npos && endsAddress && group.find('.') != std::string::npos) {
      if (!isIpv4(group)) return false;
      *groups += 2;
      return true;
    }
    if (group.empty() || group.size() > 4) return false;
    for (char c : group)
      if (!isHex(c)) return false;
    ++*groups;
    if (end == std::string::npos) return true;
    start = end + 1;
  }
}

bool isIpv6(const std::string& text) {
  const size_t gap = text.find("::");
  int groups = 0;
  if (gap == std::string::npos) return countGroups(text, true, &groups) && groups == 8;
  if (text.find("::", gap + 1) != std::string::npos) return false;
  const std::string tail = text.substr(gap + 2);
  return countGroups(text.substr(0, gap), false, &groups) && countGroups(tail, true, &groups) && groups < 8;
}

}  // namespace

std::string toText(DataConnection value) { return nameOf(kDataConnections, value); }
std::optional<DataConnection> dataConnectionFrom(const std::string& text) { return lookUp(kDataConnections, text); }
std::string toText(ProxyType value) { return nameOf(kProxyTypes, value); }
std::optional<ProxyType> proxyTypeFrom(const std::string& text) { return lookUp(kProxyTypes, text); }
std::string toText(ListingMethod value) { return nameOf(kListings, value); }
std::optional<ListingMethod> listingFrom(const std::string& text) { return lookUp(kListings, text); }

std::string toText(PasswordStore value) { return value == PasswordStore::kHost ? "host" : "file"; }

std::optional<PasswordStore> passwordStoreFrom(const std::string& text) {
  if (text == "host") return PasswordStore::kHost;
  if (text == "file") return PasswordStore::kFile;
  return std::nullopt;
}

std::optional<bool> booleanFrom(const std::string& text) {
  if (text == "true") return true;
  if (text == "false") return false;
  return std::nullopt;
}

std::optional<uint16_t> portFrom(const std::string& text) {
  if (!isDigits(text) || text.size() > 5) return std::nullopt;
  const unsigned long value = std::strtoul(text.c_str(), nullptr, 10);
  if (value < 1 || value > 65535) return std::nullopt;
  return static_cast<uint16_t>(value);
}

bool portRangeFrom(const std::string& text, uint16_t* first, uint16_t* last) {
  const size_t dash = text.find('-');
  if (dash == std::string::npos) return false;
  const std::optional<uint16_t> from = portFrom(text.substr(0, dash));
  const std::optional<uint16_t> to = portFrom(text.substr(dash + 1));
  if (!from || !to || *from > *to) return false;
  *first = *from;
  *last = *to;
  return true;
}

std::string portRangeText(uint16_t first, uint16_t last) {
  return std::to_string(static_cast<unsigned>(first)) + "-" + std::to_string(static_cast<unsigned>(last));
}

bool isIpAddress(const std::string& text) {
  return text.find(':') == std::string::npos ? isIpv4(text) : isIpv6(text);
}

bool isEncoding(const std::string& text) {
  return text == "auto" || text == "UTF-8" || CodePage::isKnown(text);
}

std::vector<std::string> commandLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    line.erase(line.find_last_not_of(" \t\r") + 1);
    // Blanks before the command would hide it from the check of what may
    // be sent.
    const size_t first = line.find_first_not_of(" \t");
    if (first != std::string::npos) lines.push_back(line.substr(first));
    start = end + 1;
  }
  return lines;
}

}  // namespace connection_options_text
