/*
 * Converts between raw bytes and base64 text by letting OpenSSL's block functions write into
 * strings sized beforehand, which are then cut to their real length.
 */
#include "platform/base64.h"

#include <openssl/evp.h>

namespace base64 {

std::string encode(const std::string& bytes) {
  // Four characters for each started group of three bytes, plus the NUL that EVP_EncodeBlock
  // appends: 4 bytes need 4 * 2 + 1 = 9, cut to 8 below.
  std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&text[0]),
                               reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  text.resize(static_cast<size_t>(length));
  return text;
}

std::optional<std::string> decode(const std::string& text) {
  if (text.empty() || text.size() % 4 != 0) return std::nullopt;
  std::string bytes(text.size() / 4 * 3, '\0');
  int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(&bytes[0]),
                               reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (length < 0) return std::nullopt;
  // EVP_DecodeBlock counts the padding as zero bytes.
  size_t padding = text[text.size() - 1] == '=' ? (text[text.size() - 2] == '=' ? 2 : 1) : 0;
  // For "QQ==" the decoder reports 3 and the padding is 2, which leaves one byte.
  bytes.resize(static_cast<size_t>(length) - padding);
  return bytes;
}

}  // namespace base64
