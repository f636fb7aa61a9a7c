#include "platform/host_text.h"

#include "platform/utf16.h"

namespace host_text {

std::u16string toUtf16(const std::string& text) { return utf16::fromUtf8(text); }

bool fromUtf16(const char16_t* wide, std::string& text) { return utf16::toUtf8(wide, text); }

}  // namespace host_text
