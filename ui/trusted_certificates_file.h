// The file of certificates the user chose to trust always. It lives beside
// the user's connections file. One line per server:
//
//     <host> <port> <SHA-256 of the certificate, hex pairs joined by ':'>
//
// e.g. "ftp.example.org 21 3A:F0:...:9C". Blank lines and lines that start
// with '#' are comments. A line that is not of this form is kept as it is
// when the file is written again, and otherwise ignored.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace trusted_certificates_file {

constexpr const char* kFileName = "kestrel_trusted_certificates.txt";

struct Entry {
  std::string host;
  uint16_t port = 0;
  std::string sha256;  // upper case, "AB:CD:..."
};

// Whether `host` can be written as the first word of a line.
bool storableHost(const std::string& host);

// The entry on one line, or nothing for a comment or a malformed line.
std::optional<Entry> parseLine(const std::string& line);
std::string formatLine(const Entry& entry);

// The fingerprint stored for the server in `content`, or "" for none.
std::string find(const std::string& content, const std::string& host, uint16_t port);
// `content` with the server's entry set to `entry` (replacing the line of an
// earlier one, appended otherwise); every other line as it was.
std::string withEntry(const std::string& content, const Entry& entry);

// `content` with every entry made a comment ("# unchecked: " before it):
// what a file others could change held is kept for the user to check, and
// trusts nothing.
std::string withEntriesUnchecked(const std::string& content);

}  // namespace trusted_certificates_file
