// Shared by the fuzz targets: a private scratch directory holding fixed key
// files, and a check that aborts so libFuzzer records the input.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

// A finding is a broken property, not only a crash: abort() makes libFuzzer
// save the input like any sanitizer report.
#define FUZZ_CHECK(condition)                                                 \
  do {                                                                        \
    if (!(condition)) {                                                       \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                           \
    }                                                                         \
  } while (0)

namespace fuzz {

// The key both key files hold. Fixed, so that the protected passwords in the
// seed corpora decrypt and the fuzzer starts from values that get past the
// tag check. Not a secret: it protects nothing but fuzz inputs.
constexpr const char kKeyHex[] = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

// A directory created once per process under $TMPDIR with "kestrel_user.key"
// (0600) and "kestrel_global.key" (0644) holding kKeyHex; it is removed when
// the process exits normally. Aborts when it cannot be made.
const std::string& scratchDir();

// Creates the directory (if missing) and puts both key files into it.
void makeKeyedDir(const std::string& path);

// Writes the bytes to path, replacing it. Aborts on failure.
void writeFile(const std::string& path, const void* data, size_t size);

}  // namespace fuzz
