// AES-256-GCM with a random 256-bit key kept in a key file beside the
// connections file: "kestrel_user.key" (owner only) for the user's values,
// "kestrel_global.key" (readable by all) for the global ones.
//
// Protected form: "{kestrel}aes256gcm:" scope-letter ":" base64(nonce | cipher | tag).
// The whole header up to the base64 is authenticated, so a value cannot be
// moved from one scope to the other.
#include "platform/secret_store.h"

#include "platform/base64.h"
#include "platform/descriptor_io.h"
#include "platform/protected_header.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>

namespace secret_store {
namespace {

constexpr size_t kKeySize = 32;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;
constexpr const char kScheme[] = "aes256gcm:";

// Wipes the key when it goes out of scope.
struct Key {
  std::array<unsigned char, kKeySize> bytes{};
  ~Key() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

struct FileCloser {
  int fd;
  ~FileCloser() {
    if (fd >= 0) ::close(fd);
  }
};

std::string header(Scope scope) { return protectedHeader(kScheme, scope); }

std::string directoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string keyPath(const Place& place) {
  return directoryOf(place.filePath) + (place.scope == Scope::kUser ? "/kestrel_user.key" : "/kestrel_global.key");
}

std::string systemError(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads a key file without following a symbolic link. A user key must belong
// to this user and be closed to everyone else, or someone else may know it.
// Returns false with *error set; errno is ENOENT when the file is missing.
bool readKey(const Place& place, Key* key, std::string* error) {
  const std::string path = keyPath(place);
  FileCloser file{::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)};
  if (file.fd < 0) {
    *error = systemError("cannot open key file", path);
    return false;
  }
  struct stat info;
  if (::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    *error = "key file " + path + " is not a regular file";
    errno = EINVAL;
    return false;
  }
  if (place.scope == Scope::kUser && (info.st_uid != ::geteuid() || (info.st_mode & 077) != 0)) {
    *error = "key file " + path + " is not private to this user";
    errno = EPERM;
    return false;
  }
  char text[2 * kKeySize + 2];
  ssize_t length;
  do {
    length = ::read(file.fd, text, sizeof(text));
  } while (length < 0 && errno == EINTR);
  bool wellFormed = length == 2 * kKeySize || (length == 2 * kKeySize + 1 && text[2 * kKeySize] == '\n');
  for (size_t i = 0; wellFormed && i < kKeySize; ++i) {
    int high = hexValue(text[2 * i]), low = hexValue(text[2 * i + 1]);
    if (high < 0 || low < 0) wellFormed = false;
    else key->bytes[i] = static_cast<unsigned char>(high * 16 + low);
  }
  OPENSSL_cleanse(text, sizeof(text));
  if (!wellFormed) {
    *error = "key file " + path + " is damaged";
    errno = EINVAL;
    return false;
  }
  return true;
}

// Makes a new key file. The key is written completely under a temporary name
// and then hard-linked to its final name, which fails if the name exists in
// any form (a symbolic link included): nobody ever reads a half-written key,
// and of two writers starting at once the first link wins.
bool createKey(const Place& place, std::string* error) {
  const std::string path = keyPath(place);
  std::string temp = directoryOf(place.filePath) + "/.kestrel_key.XXXXXX";
  FileCloser file{::mkstemp(&temp[0])};  // mode 0600, O_EXCL
  if (file.fd < 0) {
    *error = systemError("cannot create key file in", directoryOf(place.filePath));
    return false;
  }
  Key key;
  char text[2 * kKeySize + 1];
  static const char kDigits[] = "0123456789abcdef";
  bool ok = RAND_bytes(key.bytes.data(), static_cast<int>(kKeySize)) == 1;
  for (size_t i = 0; i < kKeySize; ++i) {
    text[2 * i] = kDigits[key.bytes[i] >> 4];
    text[2 * i + 1] = kDigits[key.bytes[i] & 15];
  }
  text[2 * kKeySize] = '\n';
  mode_t mode = place.scope == Scope::kUser ? 0600 : 0644;
  ok = ok && ::fchmod(file.fd, mode) == 0 && platform::writeAll(file.fd, text, sizeof(text)) && ::fsync(file.fd) == 0;
  OPENSSL_cleanse(text, sizeof(text));
  if (ok && ::link(temp.c_str(), path.c_str()) != 0 && errno != EEXIST) ok = false;
  if (!ok) *error = systemError("cannot create key file", path);
  ::unlink(temp.c_str());
  return ok;
}

bool obtainKey(const Place& place, Key* key, std::string* error) {
  if (readKey(place, key, error)) return true;
  if (errno != ENOENT) return false;
  return createKey(place, error) && readKey(place, key, error);
}

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

}  // namespace

std::optional<std::string> protect(const std::string& secret, const Place& place, std::string* error) {
  Key key;
  if (!obtainKey(place, &key, error)) return std::nullopt;
  const std::string head = header(place.scope);
  std::string sealed(kNonceSize + secret.size() + kTagSize, '\0');
  auto* nonce = reinterpret_cast<unsigned char*>(&sealed[0]);
  auto* cipher = nonce + kNonceSize;
  CipherContext context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  int length = 0, finalLength = 0;
  bool ok = context && RAND_bytes(nonce, static_cast<int>(kNonceSize)) == 1 &&
            EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.bytes.data(), nonce) == 1 &&
            EVP_EncryptUpdate(context.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(head.data()),
                              static_cast<int>(head.size())) == 1 &&
            EVP_EncryptUpdate(context.get(), cipher, &length, reinterpret_cast<const unsigned char*>(secret.data()),
                              static_cast<int>(secret.size())) == 1 &&
            EVP_EncryptFinal_ex(context.get(), cipher + length, &finalLength) == 1 &&
            EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize),
                                cipher + secret.size()) == 1;
  if (!ok) {
    *error = "encryption failed";
    return std::nullopt;
  }
  return head + base64::encode(sealed);
}

std::optional<std::string> unprotect(const std::string& text, const std::string& filePath, std::string* error) {
  std::optional<SealedValue> value = openProtected(text, kScheme, kNonceSize + kTagSize, error);
  if (!value) return std::nullopt;
  const Scope scope = value->scope;
  const std::string& head = value->head;
  std::string& sealed = value->sealed;
  Key key;
  if (!readKey(Place{scope, filePath}, &key, error)) return std::nullopt;
  const size_t secretSize = sealed.size() - kNonceSize - kTagSize;
  auto* nonce = reinterpret_cast<unsigned char*>(&sealed[0]);
  auto* cipher = nonce + kNonceSize;
  std::string secret(secretSize, '\0');
  auto* plain = reinterpret_cast<unsigned char*>(&secret[0]);
  CipherContext context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  int length = 0, finalLength = 0;
  bool ok = context && EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.bytes.data(), nonce) == 1 &&
            EVP_DecryptUpdate(context.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(head.data()),
                              static_cast<int>(head.size())) == 1 &&
            EVP_DecryptUpdate(context.get(), plain, &length, cipher, static_cast<int>(secretSize)) == 1 &&
            EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize),
                                cipher + secretSize) == 1 &&
            EVP_DecryptFinal_ex(context.get(), plain + length, &finalLength) == 1;
  if (!ok) {
    OPENSSL_cleanse(&secret[0], secret.size());
    *error = "it does not decrypt with the key in " + keyPath(Place{scope, filePath}) + " (other key or altered value)";
    return std::nullopt;
  }
  return secret;
}

}  // namespace secret_store
