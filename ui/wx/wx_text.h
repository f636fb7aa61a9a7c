// Record texts are byte strings; the host on Linux hands over UTF-8. Bytes
// that are not UTF-8 are shown one byte per character rather than dropped.
// On Windows they are in the ANSI code page.
#pragma once

#include <wx/string.h>

#include <string>

#if defined(_WIN32)
// On Windows the host's texts, and so the records, are in the ANSI code page.
inline wxString toWx(const std::string& text) {
  if (text.empty()) return wxString();
  const int size = static_cast<int>(text.size());
  const int wide = MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0);
  std::wstring converted(static_cast<size_t>(wide), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), size, &converted[0], wide);
  return wxString(converted.c_str(), converted.size());
}

inline std::string fromWx(const wxString& text) {
  const std::wstring wide = text.ToStdWstring();
  if (wide.empty()) return std::string();
  const int size = static_cast<int>(wide.size());
  const int bytes = WideCharToMultiByte(CP_ACP, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string converted(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_ACP, 0, wide.data(), size, &converted[0], bytes, nullptr, nullptr);
  return converted;
}
#else
inline wxString toWx(const std::string& text) {
  wxString converted = wxString::FromUTF8(text.c_str(), text.size());
  if (converted.empty() && !text.empty()) return wxString::From8BitData(text.c_str(), text.size());
  return converted;
}

inline std::string fromWx(const wxString& text) {
  wxScopedCharBuffer utf8 = text.ToUTF8();
  return std::string(utf8.data(), utf8.length());
}
#endif
