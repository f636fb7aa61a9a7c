#include "ui/trusted_certificates_file.h"

#include <cctype>
#include <cstdlib>
#include <sstream>
#include <vector>

namespace trusted_certificates_file {
namespace {

constexpr const char kHeader[] =
    "# Server certificates trusted always: host, port, SHA-256 fingerprint of the certificate.\n";
constexpr size_t kSha256Pairs = 32;

std::string lowered(const std::string& text) {
  std::string out = text;
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool sameServer(const Entry& entry, const std::string& host, uint16_t port) {
  return entry.port == port && lowered(entry.host) == lowered(host);
}

// "ab:cd:..." or "AB:CD:..." with exactly 32 pairs, as upper case.
std::optional<std::string> fingerprint(const std::string& text) {
  // 32 pairs joined by 31 colons make 32 * 3 - 1 = 95 characters, with a colon at each index where
  // i % 3 == 2 (2, 5, ... 92).
  if (text.size() != kSha256Pairs * 3 - 1) return std::nullopt;
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (i % 3 == 2) {
      if (c != ':') return std::nullopt;
    } else if (!std::isxdigit(static_cast<unsigned char>(c))) {
      return std::nullopt;
    }
    out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return out;
}

std::vector<std::string> linesOf(const std::string& content) {
  std::vector<std::string> lines;
  std::istringstream in(content);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

}  // namespace

bool storableHost(const std::string& host) {
  if (host.empty() || host[0] == '#') return false;
  for (char c : host) {
    unsigned char u = static_cast<unsigned char>(c);
    // A blank inside the host would split it into two words of the line. Bytes from 0x80 up pass.
    if (u <= 0x20 || u == 0x7F) return false;
  }
  return true;
}

std::optional<Entry> parseLine(const std::string& line) {
  std::istringstream in(line);
  std::string host, port, print, rest;
  // Exactly three words: a fourth makes the line malformed. As >> skips leading blanks, an
  // indented '#' is refused too.
  if (!(in >> host >> port >> print) || (in >> rest) || !storableHost(host)) return std::nullopt;
  if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  // At most five digits get here, so strtoul cannot overflow; 99999 fails the range check below.
  unsigned long number = std::strtoul(port.c_str(), nullptr, 10);
  std::optional<std::string> sha256 = fingerprint(print);
  if (number == 0 || number > 65535 || !sha256) return std::nullopt;
  return Entry{host, static_cast<uint16_t>(number), *sha256};
}

std::string formatLine(const Entry& entry) {
  return entry.host + " " + std::to_string(entry.port) + " " + entry.sha256;
}

std::string find(const std::string& content, const std::string& host, uint16_t port) {
  std::string found;
  for (const std::string& line : linesOf(content)) {
    std::optional<Entry> entry = parseLine(line);
    // The last line for a server counts, as a hand-added line below wins.
    if (entry && sameServer(*entry, host, port)) found = entry->sha256;
  }
  return found;
}

std::string withEntry(const std::string& content, const Entry& entry) {
  std::string out;
  bool written = false;
  std::vector<std::string> lines = linesOf(content);
  if (lines.empty()) out = kHeader;
  for (const std::string& line : lines) {
    std::optional<Entry> old = parseLine(line);
    if (old && sameServer(*old, entry.host, entry.port)) {
      // The new line takes the place of the server's first entry and later ones are dropped. As
      // find() takes the last match, a duplicate left behind would hide the new fingerprint.
      if (!written) out += formatLine(entry) + "\n";
      written = true;
      continue;
    }
    out += line + "\n";
  }
  if (!written) out += formatLine(entry) + "\n";
  return out;
}

std::string withEntriesUnchecked(const std::string& content) {
  std::string out;
  for (const std::string& line : linesOf(content)) out += (parseLine(line) ? "# unchecked: " : "") + line + "\n";
  return out;
}

}  // namespace trusted_certificates_file
