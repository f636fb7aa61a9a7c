// Base64 text for the bytes of a protected password (OpenSSL's encoder).
#pragma once

#include <optional>
#include <string>

namespace base64 {
std::string encode(const std::string& bytes);
// Nothing for text that is not whole, valid base64.
std::optional<std::string> decode(const std::string& text);
}  // namespace base64
