// Record texts are byte strings; the host on Linux hands over UTF-8. Bytes
// that are not UTF-8 are shown one byte per character rather than dropped.
#pragma once

#include <wx/string.h>

#include <string>

inline wxString toWx(const std::string& text) {
  wxString converted = wxString::FromUTF8(text.c_str(), text.size());
  if (converted.empty() && !text.empty()) return wxString::From8BitData(text.c_str(), text.size());
  return converted;
}

inline std::string fromWx(const wxString& text) {
  wxScopedCharBuffer utf8 = text.ToUTF8();
  return std::string(utf8.data(), utf8.length());
}
