// Shared by the fuzz targets: a private scratch directory holding fixed key
// files, and a check that aborts so libFuzzer records the input.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/DirEntry.h"
#include "platform/host_abi.h"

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

// What a listing parser's entries must be whatever the text: no more entries
// than lines; every name inside the listed folder, inside its own line and
// whole in the host's name buffer; a known kind; no mode bits beyond
// `modeBits`.
inline void checkListedEntries(const std::string& text, const DirEntryList& entries, uint32_t modeBits) {
  size_t lines = 1;
  for (char c : text) lines += c == '\n';
  FUZZ_CHECK(entries.size() <= lines);
  for (const DirEntry& entry : entries) {
    const std::string& name = entry.mName;
    FUZZ_CHECK(!name.empty() && name != "." && name != "..");
    FUZZ_CHECK(name.find('/') == std::string::npos);
    FUZZ_CHECK(name.find('\0') == std::string::npos);
    FUZZ_CHECK(name.find_first_of("\r\n") == std::string::npos);
    FUZZ_CHECK(name.size() < static_cast<size_t>(host::kMaxPath));
    FUZZ_CHECK(entry.mLinkTarget.find_first_of("\r\n") == std::string::npos);
    FUZZ_CHECK(entry.mAttributes == host::kAttrDirectory || entry.mAttributes == host::kAttrNormal);
    FUZZ_CHECK((entry.mMode & ~(modeBits | 0120000u)) == 0);
  }
}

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
