// The host's 8-bit text and its wide (UTF-16) text. The plugin works in the
// 8-bit form: UTF-8 on Linux, the ANSI code page on Windows; the wide calls
// convert at the door.
#pragma once

#include <string>

namespace host_text {

// The wide form of a text in the 8-bit form.
std::u16string toUtf16(const std::string& text);

// The 8-bit form of a terminated wide text. False when it cannot be written
// exactly (a surrogate without its partner; on Windows a character outside
// the code page): `text` is then empty, so no other file is ever named.
bool fromUtf16(const char16_t* wide, std::string& text);

}  // namespace host_text
