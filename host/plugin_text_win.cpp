/*
 * Converts between UTF-8 and the ANSI code page by way of UTF-16, which the Windows calls need as
 * the step between. toNarrow reports a text it cannot carry, while fromNarrow has no failure
 * result and gives an empty string instead. Each conversion measures first, then fills a buffer of
 * that size.
 */
#include "host/plugin_text.h"

#include <windows.h>

namespace plugin_text {
namespace {

// An empty result stands for both empty input and a failed conversion, so a caller that must tell
// them apart tests the input first.
std::wstring wide(const std::string& text, UINT codePage, DWORD flags) {
  if (text.empty()) return std::wstring();
  const int size = static_cast<int>(text.size());
  const int length = MultiByteToWideChar(codePage, flags, text.data(), size, nullptr, 0);
  if (length <= 0) return std::wstring();
  std::wstring result(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(codePage, flags, text.data(), size, &result[0], length);
  return result;
}

}  // namespace

bool preferWide() { return true; }

bool toNarrow(const std::string& utf8, std::string& narrow) {
  narrow.clear();
  if (utf8.empty()) return true;
  const std::wstring text = wide(utf8, CP_UTF8, MB_ERR_INVALID_CHARS);
  // Empty input has already returned, so this means the conversion failed, as the flag makes it do
  // on malformed UTF-8.
  if (text.empty()) return false;
  const int size = static_cast<int>(text.size());
  // No best fit: "é" must not become "e", the name of another file.
  BOOL lossy = FALSE;
  const int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), size, nullptr, 0, nullptr, &lossy);
  if (length <= 0 || lossy) return false;
  narrow.resize(static_cast<size_t>(length));
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), size, &narrow[0], length, nullptr, &lossy);
  return !lossy;
}

std::string fromNarrow(const std::string& narrow) {
  const std::wstring text = wide(narrow, CP_ACP, 0);
  if (text.empty()) return std::string();
  const int size = static_cast<int>(text.size());
  const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return std::string();
  std::string utf8(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), size, &utf8[0], length, nullptr, nullptr);
  return utf8;
}

}  // namespace plugin_text
