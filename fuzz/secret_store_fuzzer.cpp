// A "password" attribute value in protected form, as a damaged or forged
// connections file could hold it.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/secret_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string file = fuzz::scratchDir() + "/kestrel_connections.xml";
  std::string error;
  std::optional<std::string> secret = secret_store::unprotect(text, file, &error);
  if (!secret) {
    FUZZ_CHECK(!error.empty());
    return 0;
  }
  FUZZ_CHECK(secret_store::isProtected(text));

  // A value that decrypts came from protect(): protecting the secret again
  // must give a text that decrypts to the same bytes, in either scope.
  for (secret_store::Scope scope : {secret_store::Scope::kUser, secret_store::Scope::kGlobal}) {
    std::optional<std::string> sealed = secret_store::protect(*secret, {scope, file}, &error);
    FUZZ_CHECK(sealed && secret_store::isProtected(*sealed));
    std::optional<std::string> opened = secret_store::unprotect(*sealed, file, &error);
    FUZZ_CHECK(opened && *opened == *secret);
  }
  return 0;
}
