// The host's path separator. Host paths start with it; remote paths use "/".
#pragma once

namespace host {
#if defined(_WIN32)
constexpr char kPathSeparator = '\\';
#else
constexpr char kPathSeparator = '/';
#endif
constexpr const char kRootPath[] = {kPathSeparator, '\0'};
}  // namespace host
