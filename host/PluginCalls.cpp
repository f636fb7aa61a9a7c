#include "host/PluginCalls.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "host/display_text.h"
#include "host/host_callbacks.h"
#include "host/plugin_text.h"
#include "host/terminal.h"
#include "platform/last_error.h"
#include "platform/utf16.h"

namespace {

// Writable copies for the plugin's arguments, at least `size` long. A text
// that is not UTF-8 (bytes of a script in another code page) is not handed
// over: each bad byte would become U+FFFD, the name of another file.
bool wideBuffer(const std::string& text, std::vector<host::WideChar>& data, size_t size = 0) {
  const std::u16string units = utf16::fromUtf8(text);
  std::string back;
  if (!utf16::toUtf8(units.c_str(), back) || back != text) {
    terminal::print(stderr, "kestrel: \"%s\" is not UTF-8 text; nothing was done with it\n",
                    display::escaped(text).c_str());
    return false;
  }
  data.assign(units.begin(), units.end());
  data.resize(std::max(size, units.size() + 1), 0);
  return true;
}

// A text the code page cannot hold is not handed over: its "?" form would
// name another file.
bool narrowBuffer(const std::string& text, std::vector<char>& data, size_t size = 0) {
  std::string narrow;
  if (!plugin_text::toNarrow(text, narrow)) {
    terminal::print(stderr,
                    "kestrel: \"%s\" cannot be written in this system's code page, and the plugin has no "
                    "wide-character calls\n",
                    display::escaped(text).c_str());
    return false;
  }
  data.assign(narrow.begin(), narrow.end());
  data.resize(std::max(size, narrow.size() + 1), '\0');
  return true;
}

std::string nameOf(const host::FindDataW& record) {
  std::string name;
  utf16::toUtf8(host::asUtf16(record.cFileName), name);
  return name;
}

void copyFields(const host::FindDataW& wide, host::FindData& record) {
  record = host::FindData{};
  record.dwFileAttributes = wide.dwFileAttributes;
  record.ftCreationTime = wide.ftCreationTime;
  record.ftLastAccessTime = wide.ftLastAccessTime;
  record.ftLastWriteTime = wide.ftLastWriteTime;
  record.nFileSizeHigh = wide.nFileSizeHigh;
  record.nFileSizeLow = wide.nFileSizeLow;
  record.dwReserved0 = wide.dwReserved0;
  record.dwReserved1 = wide.dwReserved1;
}

std::string nameOf(const host::FindData& record) {
  return plugin_text::fromNarrow(std::string(record.cFileName, strnlen(record.cFileName, sizeof record.cFileName)));
}

}  // namespace

PluginCalls::PluginCalls(const PluginExports& exports)
    : mExports(exports), mWide(exports.wide && plugin_text::preferWide()) {}

void PluginCalls::init(int pluginNr) {
  mExports.FsInit(pluginNr, callbacks::progress, callbacks::logMessage, callbacks::request);
  if (mWide) mExports.FsInitW(pluginNr, callbacks::progressW, callbacks::logMessageW, callbacks::requestW);
}

void PluginCalls::status(const std::string& directory, int startEnd, int operation) {
  if (mWide) {
    std::vector<host::WideChar> dir;
    mExports.FsStatusInfoW(wideBuffer(directory, dir) ? dir.data() : nullptr, startEnd, operation);
    return;
  }
  std::vector<char> dir;
  // The bracket stays balanced: a folder that cannot be named is left out.
  mExports.FsStatusInfo(narrowBuffer(directory, dir) ? dir.data() : nullptr, startEnd, operation);
}

host::Handle PluginCalls::findFirst(const std::string& path, host::FindData& record, std::string& name) {
  if (mWide) {
    std::vector<host::WideChar> p;
    if (!wideBuffer(path, p)) {
      host::setLastError(host::kErrorInvalidName);
      return host::invalidHandle();
    }
    host::FindDataW wide{};
    host::Handle handle = mExports.FsFindFirstW(p.data(), &wide);
    const uint32_t lastError = host::lastError();
    if (handle != host::invalidHandle()) {
      copyFields(wide, record);
      name = nameOf(wide);
    }
    host::setLastError(lastError);
    return handle;
  }
  std::vector<char> p;
  if (!narrowBuffer(path, p)) {
    host::setLastError(host::kErrorInvalidName);
    return host::invalidHandle();
  }
  record = host::FindData{};
  host::Handle handle = mExports.FsFindFirst(p.data(), &record);
  if (handle != host::invalidHandle()) name = nameOf(record);
  return handle;
}

bool PluginCalls::findNext(host::Handle handle, host::FindData& record, std::string& name) {
  if (mWide) {
    host::FindDataW wide{};
    if (mExports.FsFindNextW(handle, &wide) != 1) return false;
    copyFields(wide, record);
    name = nameOf(wide);
    return true;
  }
  record = host::FindData{};
  if (mExports.FsFindNext(handle, &record) != 1) return false;
  name = nameOf(record);
  return true;
}

void PluginCalls::findClose(host::Handle handle) { mExports.FsFindClose(handle); }

int PluginCalls::getFile(const std::string& remote, const std::string& local, int flags, host::RemoteInfo* info) {
  if (mWide) {
    std::vector<host::WideChar> r, l;
    if (!wideBuffer(remote, r, host::kMaxWidePath) || !wideBuffer(local, l, host::kMaxWidePath)) return host::kFileReadError;
    return mExports.FsGetFileW(r.data(), l.data(), flags, info);
  }
  std::vector<char> r, l;
  if (!narrowBuffer(remote, r, host::kMaxPath) || !narrowBuffer(local, l, host::kMaxPath)) return host::kFileReadError;
  return mExports.FsGetFile(r.data(), l.data(), flags, info);
}

int PluginCalls::putFile(const std::string& local, const std::string& remote, int flags) {
  if (mWide) {
    std::vector<host::WideChar> l, r;
    if (!wideBuffer(local, l, host::kMaxWidePath) || !wideBuffer(remote, r, host::kMaxWidePath)) return host::kFileReadError;
    return mExports.FsPutFileW(l.data(), r.data(), flags);
  }
  std::vector<char> l, r;
  if (!narrowBuffer(local, l, host::kMaxPath) || !narrowBuffer(remote, r, host::kMaxPath)) return host::kFileReadError;
  return mExports.FsPutFile(l.data(), r.data(), flags);
}

namespace {
template <typename Wide, typename Narrow>
int onePath(bool wide, Wide wideExport, Narrow narrowExport, const std::string& path) {
  if (wide) {
    std::vector<host::WideChar> p;
    return wideBuffer(path, p) ? wideExport(p.data()) : 0;
  }
  std::vector<char> p;
  return narrowBuffer(path, p) ? narrowExport(p.data()) : 0;
}
}  // namespace

int PluginCalls::mkDir(const std::string& path) { return onePath(mWide, mExports.FsMkDirW, mExports.FsMkDir, path); }
int PluginCalls::removeDir(const std::string& path) {
  return onePath(mWide, mExports.FsRemoveDirW, mExports.FsRemoveDir, path);
}
int PluginCalls::deleteFile(const std::string& path) {
  return onePath(mWide, mExports.FsDeleteFileW, mExports.FsDeleteFile, path);
}
int PluginCalls::disconnect(const std::string& path) {
  return onePath(mWide, mExports.FsDisconnectW, mExports.FsDisconnect, path);
}

int PluginCalls::setTime(const std::string& path, host::FileTime written) {
  if (mExports.FsSetTime == nullptr) return -1;
  std::vector<char> p;
  if (!narrowBuffer(path, p, host::kMaxPath)) return 0;
  return mExports.FsSetTime(p.data(), nullptr, nullptr, &written);
}

int PluginCalls::renMov(const std::string& from, const std::string& to, bool move, bool overwrite,
                        host::RemoteInfo* info) {
  if (mWide) {
    std::vector<host::WideChar> f, t;
    if (!wideBuffer(from, f) || !wideBuffer(to, t)) return host::kFileNotFound;
    return mExports.FsRenMovFileW(f.data(), t.data(), move ? 1 : 0, overwrite ? 1 : 0, info);
  }
  std::vector<char> f, t;
  if (!narrowBuffer(from, f) || !narrowBuffer(to, t)) return host::kFileNotFound;
  return mExports.FsRenMovFile(f.data(), t.data(), move ? 1 : 0, overwrite ? 1 : 0, info);
}

int PluginCalls::execute(std::string& path, const std::string& verb) {
  if (mWide) {
    std::vector<host::WideChar> p, v;
    if (!wideBuffer(path, p, host::kMaxPath) || !wideBuffer(verb, v)) return host::kExecError;
    const int result = mExports.FsExecuteFileW(nullptr, p.data(), v.data());
    p.back() = 0;
    utf16::toUtf8(host::asUtf16(p.data()), path);
    return result;
  }
  std::vector<char> p, v;
  if (!narrowBuffer(path, p, host::kMaxPath) || !narrowBuffer(verb, v)) return host::kExecError;
  const int result = mExports.FsExecuteFile(nullptr, p.data(), v.data());
  p.back() = '\0';
  path = plugin_text::fromNarrow(p.data());
  return result;
}
