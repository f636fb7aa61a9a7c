#include "platform/name_encoding.h"

#include <windows.h>

#include "platform/host_text.h"

namespace name_encoding {
namespace {

// An empty result for non-empty text means that nothing could be converted. `valid` can be false
// beside a usable result, when only the lenient second pass succeeded.
std::wstring wide(const std::string& text, UINT codePage, DWORD flags, bool& valid) {
  valid = true;
  if (text.empty()) return std::wstring();
  const int size = static_cast<int>(text.size());
  int length = MultiByteToWideChar(codePage, flags, text.data(), size, nullptr, 0);
  if (length <= 0 && flags != 0) {
    // Not valid in that encoding: converted again with each bad byte as
    // U+FFFD, which no code page holds.
    valid = false;
    flags = 0;
    length = MultiByteToWideChar(codePage, flags, text.data(), size, nullptr, 0);
  }
  if (length <= 0) {
    valid = false;
    return std::wstring();
  }
  std::wstring result(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(codePage, flags, text.data(), size, &result[0], length);
  return result;
}

// The host's text in a wide call is UTF-8 already: a valid name passes as
// it is; in one that is not, each bad byte becomes "?", as in an 8-bit call.
bool utf8AsUtf8(const std::string& utf8, std::string& host) {
  bool valid = true;
  std::wstring text = wide(utf8, CP_UTF8, MB_ERR_INVALID_CHARS, valid);
  if (valid) {
    host = utf8;
    return true;
  }
  for (wchar_t& c : text)
    if (c == 0xFFFD) c = L'?';
  const int size = static_cast<int>(text.size());
  const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  if (length <= 0) {
    host.assign(utf8.size(), '?');
    return false;
  }
  host.resize(static_cast<size_t>(length));
  WideCharToMultiByte(CP_UTF8, 0, text.data(), size, &host[0], length, nullptr, nullptr);
  return false;
}

}  // namespace

bool utf8ToHost(const std::string& utf8, std::string& host) {
  host.clear();
  if (utf8.empty()) return true;
  if (host_text::isUtf8()) return utf8AsUtf8(utf8, host);
  bool valid = true;
  const std::wstring text = wide(utf8, CP_UTF8, MB_ERR_INVALID_CHARS, valid);
  if (text.empty()) {
    host.assign(utf8.size(), '?');
    return false;
  }
  const int size = static_cast<int>(text.size());
  // No best fit: "é" must not quietly become "e", a name of another file.
  BOOL lossy = FALSE;
  const int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), size, nullptr, 0, "?", &lossy);
  if (length <= 0) {
    host.assign(utf8.size(), '?');
    return false;
  }
  host.resize(static_cast<size_t>(length));
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), size, &host[0], length, "?", &lossy);
  return valid && !lossy;
}

std::string hostToUtf8(const std::string& host) {
  if (host_text::isUtf8()) return host;
  bool valid = true;
  const std::wstring text = wide(host, CP_ACP, 0, valid);
  if (text.empty()) return host;
  const int size = static_cast<int>(text.size());
  const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return host;
  std::string utf8(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), size, &utf8[0], length, nullptr, nullptr);
  return utf8;
}

}  // namespace name_encoding
