/*
 * Builds the header of a protected value and recognises one by building it again, so writer and
 * reader agree on its form.
 */
#include "platform/protected_header.h"

#include "platform/base64.h"

namespace secret_store {

std::string protectedHeader(const char* scheme, Scope scope) {
  // The scheme brings its own colon: "dpapi:" with kUser gives "{kestrel}dpapi:u:".
  return std::string(kProtectedPrefix) + scheme + (scope == Scope::kUser ? "u:" : "g:");
}

std::optional<Scope> protectedScope(const std::string& text, const char* scheme) {
  for (Scope scope : {Scope::kUser, Scope::kGlobal}) {
    const std::string head = protectedHeader(scheme, scope);
    // A text shorter than the header compares unequal, so no length check is needed.
    if (text.compare(0, head.size(), head) == 0) return scope;
  }
  return std::nullopt;
}

std::optional<SealedValue> openProtected(const std::string& text, const char* scheme, size_t minimumSize,
                                         std::string* error) {
  const std::optional<Scope> named = protectedScope(text, scheme);
  if (!named) {
    *error = "protected in a form this system does not know";
    return std::nullopt;
  }
  SealedValue value{*named, protectedHeader(scheme, *named), {}};
  std::optional<std::string> sealed = base64::decode(text.substr(value.head.size()));
  // The POSIX store subtracts its minimum, 12 + 16 = 28, from this size; a shorter value would
  // wrap around there.
  if (!sealed || sealed->size() < minimumSize) {
    *error = "the protected value is damaged";
    return std::nullopt;
  }
  value.sealed = std::move(*sealed);
  return value;
}

}  // namespace secret_store
