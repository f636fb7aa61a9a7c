#include "platform/host_text.h"

#include "platform/utf16.h"

namespace host_text {

// Both forms of the 8-bit text are UTF-8 here: a wide call changes nothing.
WideCall::WideCall() {}
WideCall::~WideCall() {}

bool isUtf8() { return true; }

std::u16string toUtf16(const std::string& text) { return utf16::fromUtf8(text); }

bool fromUtf16(const char16_t* wide, std::string& text) { return utf16::toUtf8(wide, text); }

}  // namespace host_text
