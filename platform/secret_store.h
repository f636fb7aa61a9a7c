// Protection of the passwords kept in the connection files.
//
// A password is never written to a connection file in clear: the writer
// stores protect()'s text, the reader turns it back with unprotect(). Each
// platform supplies its own facility (POSIX: AES-256-GCM with a key file
// beside the connections file; Windows: the system's data protection), but
// every form starts with kProtectedPrefix, so any text without it is a clear
// password written by an older version.
#pragma once

#include <optional>
#include <string>

namespace secret_store {

// Who must be able to read a protected value back.
enum class Scope {
  kUser,    // only the user who wrote it
  kGlobal,  // every user of the machine
};

// The connections file a protected value is stored in, and who may read it.
// The platform places its key material (if any) relative to filePath.
struct Place {
  Scope scope;
  std::string filePath;
};

constexpr const char kProtectedPrefix[] = "{kestrel}";

// True when the text is a protected value of any platform or version.
inline bool isProtected(const std::string& text) {
  return text.compare(0, sizeof(kProtectedPrefix) - 1, kProtectedPrefix) == 0;
}

// Returns the protected text of the secret, creating the key on first use;
// nullopt with a reason in *error (never containing the secret) on failure.
std::optional<std::string> protect(const std::string& secret, const Place& place, std::string* error);

// Returns the secret a protected text holds. The text names its own scope,
// so only the path of the file it was read from is needed. nullopt with a
// reason in *error when it does not decrypt: key missing or not the one it
// was made with, text altered, or another platform's form.
std::optional<std::string> unprotect(const std::string& text, const std::string& filePath, std::string* error);

}  // namespace secret_store
