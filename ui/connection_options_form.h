// The rules of the editor's options page, apart from the toolkit: what the
// page shows of a record, what may be stored, and what a field's message
// says.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "connections/CConnectionMetadata.h"

namespace connection_options_form {

// The page's fields. A choice holds none while the record's text is one it
// cannot show (a value read from a file that could not be used); a text
// field then holds that text.
struct Values {
  std::optional<DataConnection> dataConnection;
  std::string activePorts;  // "" for any port, else "first-last"
  std::string activeAddress;
  std::optional<ProxyType> proxyType;
  std::string proxyHost;
  std::string proxyPort;  // "" for the type's usual port
  std::string proxyUsername;
  std::string proxyPassword;
  bool listHidden = true;
  std::optional<ListingMethod> listing;
  std::string postLogin;
  std::string startFolder;
  bool keepAlive = true;
  std::string encoding = "auto";  // as the file writes it: "auto", "UTF-8" or a code page's name
  bool passwordsInHostStore = false;

  bool operator==(const Values& other) const;
};

enum class Field {
  kNone,
  kDataConnection,
  kActivePorts,
  kActiveAddress,
  kProxyType,
  kProxyHost,
  kProxyPort,
  kListing,
  kEncoding
};

struct Problem {
  Field field = Field::kNone;
  std::string text;  // "" when the values may be stored
  explicit operator bool() const { return !text.empty(); }
};

// The code pages the page offers by name, in its order, each with the words
// it shows; any other name the user types.
struct NamedEncoding {
  const char* name;
  const char* words;
};
const std::vector<NamedEncoding>& commonEncodings();

Values valuesOf(const CConnectionMetadata& record);
// What stops the values from being stored: the first field in the page's
// order that holds something unusable.
Problem check(const Values& values);
// Stores valid values, every option at once; a changed proxy password drops
// an undecodable stored one.
void store(const Values& values, CConnectionMetadata& record);

// The options in a few words for the form ("passive, no proxy, hidden files
// listed"), naming what differs from the defaults.
std::string summary(const CConnectionMetadata& record);

}  // namespace connection_options_form
