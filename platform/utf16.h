// UTF-16, the text of the host's wide-character calls, and UTF-8, the text
// the plugin works in. A 16-bit unit on every system: never the 4-byte
// wchar_t of Linux.
#pragma once

#include <cstddef>
#include <string>

namespace utf16 {

// The UTF-8 form of a terminated UTF-16 text. False (and `utf8` empty) when
// the text holds a surrogate without its partner: such a name cannot be
// written in UTF-8, and guessing one would name another file.
bool toUtf8(const char16_t* text, std::string& utf8);

// The UTF-16 form of a UTF-8 text. A byte that starts no valid sequence
// becomes U+FFFD, so that the host still shows the rest of the text.
std::u16string fromUtf8(const std::string& utf8);

// Copies `text` into a host buffer of `capacity` units, terminator
// included, never splitting a surrogate pair. False when it had to be cut.
bool copyTerminated(const std::u16string& text, char16_t* buffer, size_t capacity);

}  // namespace utf16
