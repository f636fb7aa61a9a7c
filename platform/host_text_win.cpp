#include "platform/host_text.h"

#include <windows.h>

#include "platform/utf16.h"

namespace host_text {
namespace {
// Counted, not a flag: a wide call may be entered again from inside one of
// its own callbacks.
thread_local int tWideCalls = 0;
}  // namespace

WideCall::WideCall() { ++tWideCalls; }
WideCall::~WideCall() { --tWideCalls; }

bool isUtf8() { return tWideCalls > 0; }

std::u16string toUtf16(const std::string& text) {
  if (isUtf8()) return utf16::fromUtf8(text);
  if (text.empty()) return std::u16string();
  const int size = static_cast<int>(text.size());
  const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0);
  if (length <= 0) return std::u16string();
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), size, &wide[0], length);
  return std::u16string(wide.begin(), wide.end());
}

bool fromUtf16(const char16_t* wide, std::string& text) {
  text.clear();
  // Checked as UTF-16 first: a lone surrogate must not become "?".
  std::string utf8;
  if (!utf16::toUtf8(wide, utf8)) return false;
  if (isUtf8()) {
    text = std::move(utf8);
    return true;
  }
  if (utf8.empty()) return true;
  const std::u16string units(wide);
  const std::wstring source(units.begin(), units.end());
  const int size = static_cast<int>(source.size());
  // No best fit: "é" must not quietly become "e", the name of another file.
  BOOL lossy = FALSE;
  const int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, source.data(), size, nullptr, 0, nullptr, &lossy);
  if (length <= 0 || lossy) return false;
  text.resize(static_cast<size_t>(length));
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, source.data(), size, &text[0], length, nullptr, &lossy);
  if (lossy) text.clear();
  return !lossy;
}

}  // namespace host_text
