// The system's data protection (DPAPI): the machine's key for the global
// file, so every user of the machine can read it back, and the user's own
// key for the user file.
//
// Protected form: "{kestrel}dpapi:" scope-letter ":" base64(blob). The header
// up to the base64 is passed as DPAPI's extra entropy, so a value moved from
// one scope to the other, or altered, does not decrypt.
#include "platform/secret_store.h"

#include "platform/base64.h"
#include "platform/protected_header.h"

// Before any OpenSSL header: wincrypt.h defines names OpenSSL also uses.
#include <windows.h>
#include <wincrypt.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <memory>

namespace secret_store {
namespace {

constexpr const char kScheme[] = "dpapi:";

std::string header(Scope scope) { return protectedHeader(kScheme, scope); }

std::string systemError(const char* what) {
  return std::string(what) + " (Windows error " + std::to_string(GetLastError()) + ")";
}

DATA_BLOB blobOf(const std::string& bytes) {
  DATA_BLOB blob;
  blob.cbData = static_cast<DWORD>(bytes.size());
  blob.pbData = reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()));
  return blob;
}

// DPAPI's output buffers belong to LocalAlloc.
struct LocalFreer {
  void operator()(BYTE* data) const { LocalFree(data); }
};
using SystemBytes = std::unique_ptr<BYTE, LocalFreer>;

}  // namespace

std::optional<std::string> protect(const std::string& secret, const Place& place, std::string* error) {
  const std::string head = header(place.scope);
  DATA_BLOB in = blobOf(secret);
  DATA_BLOB entropy = blobOf(head);
  DATA_BLOB out = {};
  DWORD flags = CRYPTPROTECT_UI_FORBIDDEN;
  if (place.scope == Scope::kGlobal) flags |= CRYPTPROTECT_LOCAL_MACHINE;
  if (!CryptProtectData(&in, L"kestrel", &entropy, nullptr, nullptr, flags, &out)) {
    *error = systemError("the system's data protection refused the password");
    return std::nullopt;
  }
  SystemBytes owned(out.pbData);
  return head + base64::encode(std::string(reinterpret_cast<const char*>(out.pbData), out.cbData));
}

std::optional<std::string> unprotect(const std::string& text, const std::string&, std::string* error) {
  // An empty blob is no DPAPI output.
  std::optional<SealedValue> value = openProtected(text, kScheme, 1, error);
  if (!value) return std::nullopt;
  const Scope scope = value->scope;
  const std::string& head = value->head;
  DATA_BLOB in = blobOf(value->sealed);
  DATA_BLOB entropy = blobOf(head);
  DATA_BLOB out = {};
  if (!CryptUnprotectData(&in, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
    *error = systemError(scope == Scope::kUser
                             ? "it does not decrypt for this user on this machine (other user, or altered value)"
                             : "it does not decrypt on this machine (other machine, or altered value)");
    return std::nullopt;
  }
  SystemBytes owned(out.pbData);
  std::string secret(reinterpret_cast<const char*>(out.pbData), out.cbData);
  SecureZeroMemory(out.pbData, out.cbData);
  return secret;
}

}  // namespace secret_store
