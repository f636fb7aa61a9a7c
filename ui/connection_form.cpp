/*
 * Moves a connection record into the form's values and back, and checks the values in between.
 * check is meant to pass before store, which does not report bad input itself. Text that a record
 * could not interpret, such as an unusable port, is shown as it is and cleared once a new value is
 * stored.
 */
#include "ui/connection_form.h"

#include <unordered_set>

#include "connections/connection_names.h"

namespace connection_form {

std::optional<uint16_t> parsePort(const std::string& text) {
  // At most five digits reach std::stoul, so it can neither throw nor overflow. "00021" gives 21,
  // "000021" is refused for its length, and "65536" fails the range test.
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  unsigned long value = std::stoul(text);
  if (value < 1 || value > 65535) return std::nullopt;
  return static_cast<uint16_t>(value);
}

// Reports only the first problem found.
Problem check(const Values& values, const CConnectionMetadataList::Records& records,
              const CConnectionMetadata* current) {
  const std::string nameProblem = connection_names::problemWith(values.session);
  if (!nameProblem.empty()) return {Field::kSession, "Session: " + nameProblem};
  // `current` is recognised by its address, so a record may keep its own name; a copy of it would
  // clash with the original.
  for (const CConnectionMetadata* other : records)
    if (other != current && other->getSession() == values.session)
      return {Field::kSession, "Session: another connection is named \"" + values.session + "\""};
  if (!values.type) return {Field::kType, "Type: choose one of the types"};
  if (values.host.empty()) return {Field::kHost, "Host: enter the server's name or address"};
  if (!parsePort(values.port)) return {Field::kPort, "Port: enter a number from 1 to 65535"};
  if (values.username.empty()) return {Field::kUsername, "Username: enter the login name"};
  return {};
}

Values valuesOf(const CConnectionMetadata& record) {
  Values values;
  values.session = record.getSession();
  values.host = record.getHost();
  values.port = record.getUnusablePortText().empty() ? std::to_string(record.getPort()) : record.getUnusablePortText();
  values.username = record.getUsername();
  values.password = record.getPassword();
  // An unknown type leaves the choice empty, which check refuses until the user picks one.
  if (record.getUnknownTypeText().empty()) values.type = record.getType();
  values.global = record.isGlobal();
  return values;
}

void store(const Values& values, CConnectionMetadata& record) {
  record.setSession(values.session);
  record.setHost(values.host);
  // A port text that does not parse leaves the record's number as it was.
  record.setPort(parsePort(values.port).value_or(record.getPort()));
  record.setUnusablePortText("");
  record.setUsername(values.username);
  // An untouched password leaves the stored undecodable text in place, so saving other fields does
  // not lose it.
  if (record.getPassword() != values.password) {
    record.setPassword(values.password);
    record.setUndecodablePassword("");
  }
  if (values.type) {
    record.setType(*values.type);
    record.setUnknownTypeText("");
  }
  record.setGlobal(values.global);
}

std::string freeName(const std::string& base, const CConnectionMetadataList::Records& records) {
  std::unordered_set<std::string> taken;
  for (const CConnectionMetadata* record : records) taken.insert(record->getSession());
  // Ends after at most one try more than there are records, since each can block only one number.
  for (unsigned n = 2;; ++n) {
    std::string name = base + " (" + std::to_string(n) + ")";
    if (!taken.count(name)) return name;
  }
}

}  // namespace connection_form
