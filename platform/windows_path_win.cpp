#include "platform/windows_path.h"

#include <windows.h>

#include <cerrno>

#include "platform/host_abi.h"
#include "platform/host_text.h"

namespace windows_path {
namespace {

constexpr size_t kClassicLimit = MAX_PATH - 1;
constexpr size_t kSystemLimit = 32767 - 1;

// The long-path form skips the system's own clean-up of a path ("/",
// "." and ".."), so the path is made full first, by the same rules a short
// path is read with.
bool longForm(const std::wstring& path, std::wstring& result) {
  const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (size == 0 || size > kSystemLimit) return false;
  std::wstring full(size, L'\0');
  const DWORD length = GetFullPathNameW(path.c_str(), size, &full[0], nullptr);
  if (length == 0 || length >= size) return false;
  full.resize(length);
  if (full.compare(0, 4, L"\\\\?\\") == 0) {
    result = full;
  } else if (full.compare(0, 2, L"\\\\") == 0) {
    result = L"\\\\?\\UNC\\" + full.substr(2);
  } else if (full.size() >= 3 && full[1] == L':' && full[2] == L'\\') {
    result = L"\\\\?\\" + full;
  } else {
    return false;
  }
  return true;
}

}  // namespace

bool toSystem(const std::string& hostPath, std::wstring& systemPath, bool derived) {
  systemPath.clear();
  const std::u16string units = host_text::toUtf16(hostPath);
  if (units.empty() != hostPath.empty() || units.find(u'\0') != std::u16string::npos) {
    errno = EINVAL;
    return false;
  }
  const size_t hostLimit = host_text::isUtf8() ? static_cast<size_t>(host::kMaxWidePath - 1) : kClassicLimit;
  if (units.size() > (derived ? kSystemLimit : hostLimit)) {
    errno = ENAMETOOLONG;
    return false;
  }
  const std::wstring path(units.begin(), units.end());
  if (path.size() <= kClassicLimit) {
    systemPath = path;
    return true;
  }
  if (!longForm(path, systemPath)) {
    errno = ENAMETOOLONG;
    return false;
  }
  return true;
}

}  // namespace windows_path
