#include "platform/code_page.h"

#include <windows.h>

#include <cctype>
#include <cstdlib>

namespace {

struct NamedPage {
  const char* name;
  UINT number;
};

// The names iconv gives these pages, so that a record means the same page
// on both systems.
const NamedPage kPages[] = {
    {"UTF-8", CP_UTF8},        {"CP1250", 1250},         {"WINDOWS-1250", 1250},    {"CP1251", 1251},
    {"WINDOWS-1251", 1251},    {"CP1252", 1252},         {"WINDOWS-1252", 1252},    {"CP1253", 1253},
    {"WINDOWS-1253", 1253},    {"CP1254", 1254},         {"WINDOWS-1254", 1254},    {"CP1255", 1255},
    {"WINDOWS-1255", 1255},    {"CP1256", 1256},         {"WINDOWS-1256", 1256},    {"CP1257", 1257},
    {"WINDOWS-1257", 1257},    {"CP1258", 1258},         {"WINDOWS-1258", 1258},    {"CP437", 437},
    {"CP850", 850},            {"CP852", 852},           {"CP866", 866},            {"CP874", 874},
    {"CP932", 932},            {"SHIFT_JIS", 932},       {"SJIS", 932},             {"CP936", 936},
    {"GBK", 936},              {"GB2312", 936},          {"CP949", 949},            {"EUC-KR", 51949},
    {"CP950", 950},            {"BIG5", 950},            {"EUC-JP", 20932},         {"KOI8-R", 20866},
    {"KOI8-U", 21866},         {"ISO-8859-1", 28591},    {"LATIN1", 28591},         {"ISO-8859-2", 28592},
    {"ISO-8859-3", 28593},     {"ISO-8859-4", 28594},    {"ISO-8859-5", 28595},     {"ISO-8859-6", 28596},
    {"ISO-8859-7", 28597},     {"ISO-8859-8", 28598},    {"ISO-8859-9", 28599},     {"ISO-8859-13", 28603},
    {"ISO-8859-15", 28605},
};

std::string upper(const std::string& text) {
  std::string result = text;
  for (char& c : result) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return result;
}

UINT numberOf(const std::string& name) {
  const std::string wanted = upper(name);
  for (const NamedPage& page : kPages)
    if (wanted == page.name) return page.number;
  // Any other page the system has, by its number.
  if (wanted.size() > 2 && wanted.size() <= 7 && wanted.compare(0, 2, "CP") == 0 &&
      wanted.find_first_not_of("0123456789", 2) == std::string::npos) {
    const UINT number = static_cast<UINT>(std::strtoul(wanted.c_str() + 2, nullptr, 10));
    if (number != 0 && IsValidCodePage(number)) return number;
  }
  return 0;
}

// False when `text` is not valid in `page`, or would need more than a plain
// conversion.
bool toWide(UINT page, const std::string& text, std::wstring& wide) {
  wide.clear();
  if (text.empty()) return true;
  const int size = static_cast<int>(text.size());
  const int length = MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
  if (length <= 0) return false;
  wide.assign(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, text.data(), size, &wide[0], length);
  return true;
}

// False when `page` cannot hold every character; with no best fit, so
// that "é" never quietly becomes "e", the name of another file.
bool fromWide(UINT page, const std::wstring& wide, std::string& text) {
  text.clear();
  if (wide.empty()) return true;
  const int size = static_cast<int>(wide.size());
  BOOL lossy = FALSE;
  BOOL* lossyFlag = page == CP_UTF8 ? nullptr : &lossy;
  const DWORD flags = page == CP_UTF8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  const int length = WideCharToMultiByte(page, flags, wide.data(), size, nullptr, 0, nullptr, lossyFlag);
  if (length <= 0) return false;
  text.assign(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(page, flags, wide.data(), size, &text[0], length, nullptr, lossyFlag);
  return !lossy;
}

}  // namespace

struct CodePage::Converters {
  UINT number = 0;
};

std::unique_ptr<CodePage> CodePage::openOnSystem(const std::string& name) {
  const UINT number = numberOf(name);
  if (number == 0 || !IsValidCodePage(number)) return nullptr;
  // Some pages take neither the check for invalid bytes nor the refusal of
  // a best fit; a name of such a page is no page the names can go through.
  std::wstring wide;
  std::string text;
  if (!toWide(number, "A", wide) || !fromWide(number, wide, text) || text != "A") return nullptr;
  auto converters = std::make_unique<Converters>();
  converters->number = number;
  return std::unique_ptr<CodePage>(new CodePage(name, std::move(converters)));
}

CodePage::CodePage(const std::string& name, std::unique_ptr<Converters> converters)
    : mName(name), mConverters(std::move(converters)) {}

CodePage::~CodePage() = default;

bool CodePage::toUtf8(const std::string& bytes, std::string& utf8) const {
  std::wstring wide;
  if (toWide(mConverters->number, bytes, wide)) return fromWide(CP_UTF8, wide, utf8);
  // Byte by byte, so that only the bytes that are no character become "?"
  // (a byte of a multi-byte character on its own is one of them).
  utf8.clear();
  for (size_t at = 0; at < bytes.size();) {
    bool found = false;
    for (size_t length = 1; length <= 4 && at + length <= bytes.size(); ++length) {
      std::string part;
      if (toWide(mConverters->number, bytes.substr(at, length), wide) && fromWide(CP_UTF8, wide, part)) {
        utf8 += part;
        at += length;
        found = true;
        break;
      }
    }
    if (!found) {
      utf8 += '?';
      ++at;
    }
  }
  return false;
}

bool CodePage::fromUtf8(const std::string& utf8, std::string& bytes) const {
  std::wstring wide;
  return toWide(CP_UTF8, utf8, wide) && fromWide(mConverters->number, wide, bytes);
}
