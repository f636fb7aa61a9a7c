// A local path of the host as the system's wide calls take it.
#pragma once

#include <string>

namespace windows_path {

// The host's path (in the call's 8-bit text) in the form the wide file
// calls take: one longer than the system's classic 259 characters is made
// absolute and given the long-path prefix. False with errno set when the
// path cannot be written exactly (EINVAL) or exceeds what the call's form
// allows the host (ENAMETOOLONG: 259 characters in an 8-bit call, 1023 in a
// wide one). `derived` is for names the plugin made from such a path (the
// new file beside a target): they are held to the system's limit only.
bool toSystem(const std::string& hostPath, std::wstring& systemPath, bool derived = false);

}  // namespace windows_path
