// The header every platform's protected password starts with:
// kProtectedPrefix, the platform's scheme, then "u:" or "g:" for the scope.
// The stores authenticate it with the value, so a value cannot be moved from
// one scope to the other.
#pragma once

#include <optional>
#include <string>

#include "platform/secret_store.h"

namespace secret_store {

std::string protectedHeader(const char* scheme, Scope scope);

// The scope the header of `text` names for that scheme; nullopt when the
// text starts with neither scope's header.
std::optional<Scope> protectedScope(const std::string& text, const char* scheme);

}  // namespace secret_store
