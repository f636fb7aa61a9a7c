/*
 * Builds the header and recognises it by building it again for each scope, so writing and reading
 * cannot drift apart.
 */
#include "platform/protected_header.h"

namespace secret_store {

std::string protectedHeader(const char* scheme, Scope scope) {
  return std::string(kProtectedPrefix) + scheme + (scope == Scope::kUser ? "u:" : "g:");
}

std::optional<Scope> protectedScope(const std::string& text, const char* scheme) {
  for (Scope scope : {Scope::kUser, Scope::kGlobal}) {
    const std::string head = protectedHeader(scheme, scope);
    // A text shorter than the header simply compares unequal.
    if (text.compare(0, head.size(), head) == 0) return scope;
  }
  return std::nullopt;
}

}  // namespace secret_store
