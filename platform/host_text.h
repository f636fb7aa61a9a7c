// The host's 8-bit text and its wide (UTF-16) text. The plugin works in the
// 8-bit form: UTF-8 on Linux; on Windows the ANSI code page in an 8-bit call
// (that is what the host hands over and expects back) and UTF-8 inside a
// wide call, so that a wide call can carry any name.
#pragma once

#include <string>

namespace host_text {

// Marks the calling thread as inside a wide call for its lifetime. The
// 8-bit text of everything the call does (local paths, names going to and
// from the server, what goes back to the host) is then UTF-8.
class WideCall {
 public:
  WideCall();
  ~WideCall();
  WideCall(const WideCall&) = delete;
  WideCall& operator=(const WideCall&) = delete;
};

// Whether the plugin's 8-bit text on this thread is UTF-8 (always on Linux).
bool isUtf8();

// The wide form of a text in the 8-bit form.
std::u16string toUtf16(const std::string& text);

// The 8-bit form of a terminated wide text. False when it cannot be written
// exactly (a surrogate without its partner; on Windows in an 8-bit call a
// character outside the code page): `text` is then empty, so no other file
// is ever named.
bool fromUtf16(const char16_t* wide, std::string& text);

}  // namespace host_text
