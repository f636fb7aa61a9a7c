#include "platform/code_page.h"

std::unique_ptr<CodePage> CodePage::open(const std::string& name) {
  std::unique_ptr<CodePage> page = openOnSystem(name);
  if (!page) return nullptr;
  // "\" and "~" are left out: Shift-JIS reads them as the yen sign and the
  // overline, yet writes every command the same.
  std::string ascii;
  for (char c = ' '; c < '~'; ++c)
    if (c != '\\') ascii += c;
  std::string utf8;
  std::string bytes;
  if (!page->toUtf8(ascii, utf8) || utf8 != ascii || !page->fromUtf8(ascii, bytes) || bytes != ascii) return nullptr;
  return page;
}
