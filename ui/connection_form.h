// The rules of the connections editor's form, apart from the toolkit: what
// may be stored, what a field's message says, and which name a copy gets.
#pragma once

#include <optional>
#include <string>

#include "connections/CConnectionMetadataList.h"

namespace connection_form {

// The form's fields as text. A text the user did not touch holds the
// record's own bytes, so that showing a record never rewrites it.
struct Values {
  std::string session, host, port, username, password;
  std::optional<ConnectionType> type;  // none: a type the list does not know
  bool global = false;
};

enum class Field { kNone, kSession, kType, kHost, kPort, kUsername };

struct Problem {
  Field field = Field::kNone;
  std::string text;  // "" when the values may be stored
  explicit operator bool() const { return !text.empty(); }
};

// A port is decimal digits from 1 to 65535; nothing else.
std::optional<uint16_t> parsePort(const std::string& text);

// What stops the values from being stored in `current` (null for a new
// record): a field that is empty, a name that is taken by another record of
// `records` or cannot be a folder, a port out of range, an unknown type.
Problem check(const Values& values, const CConnectionMetadataList::Records& records,
              const CConnectionMetadata* current);

// The record's fields as the form shows them.
Values valuesOf(const CConnectionMetadata& record);
// Stores valid values; a changed password drops an undecodable stored one.
void store(const Values& values, CConnectionMetadata& record);

// "Work (2)", "Work (3)", ...: the first that no record uses.
std::string freeName(const std::string& base, const CConnectionMetadataList::Records& records);

}  // namespace connection_form
