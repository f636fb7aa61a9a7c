// The header every platform's protected password starts with:
// kProtectedPrefix, the platform's scheme, then "u:" or "g:" for the scope.
// The stores authenticate it with the value, so a value cannot be moved from
// one scope to the other.
// Both stores read a value back through openProtected: the same checks, the
// same words for a foreign or damaged value.
#pragma once

#include <optional>
#include <string>

#include "platform/secret_store.h"

namespace secret_store {

std::string protectedHeader(const char* scheme, Scope scope);

// The scope the header of `text` names for that scheme; nullopt when the
// text starts with neither scope's header.
std::optional<Scope> protectedScope(const std::string& text, const char* scheme);

// A protected value taken apart: its scope, its header (the authenticated
// part) and the decoded bytes after it.
struct SealedValue {
  Scope scope;
  std::string head;
  std::string sealed;
};

// Takes `text` apart for that scheme; nullopt with a reason in *error when
// it is another scheme's form, or when its bytes do not decode or are fewer
// than `minimumSize`.
std::optional<SealedValue> openProtected(const std::string& text, const char* scheme, size_t minimumSize,
                                         std::string* error);

}  // namespace secret_store
