/*
 * Loads the plugin library, looks up its exports by name and wraps them so that tests can pass
 * strings and get back values. A load either finds every export or ends with no handle and an
 * error text, so a test checks for success before calling anything. start() then connects the
 * recorder and initialises the plugin, and the file calls follow. Each call copies its strings
 * into fresh writable buffers, which keeps the caller's arguments out of the plugin's reach.
 */
#include "tests/support/plugin_under_test.h"

#include <dlfcn.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "tests/support/recording_host.h"

namespace kestrel::test {
namespace {

// The plugin may write into every string argument, as the host's are
// buffers of kMaxPath bytes.
std::vector<char> buffer(const std::string& text) {
  // Text longer than kMaxPath - 1 bytes is cut; the last byte stays zero, so the plugin always
  // gets a terminated string.
  std::vector<char> data(host::kMaxPath, '\0');
  std::memcpy(data.data(), text.data(), std::min(text.size(), data.size() - 1));
  return data;
}

}  // namespace

std::vector<std::string> PluginUnderTest::Listing::names() const {
  std::vector<std::string> result;
  for (const host::FindData& record : records) result.push_back(record.cFileName);
  return result;
}

// The pointer refers into records, so it is valid only while this Listing lives and its records
// are unchanged. With duplicate names the first one wins.
const host::FindData* PluginUnderTest::Listing::find(const std::string& name) const {
  for (const host::FindData& record : records)
    if (name == record.cFileName) return &record;
  return nullptr;
}

template <typename F>
void PluginUnderTest::resolve(F& function, const char* name) {
  function = reinterpret_cast<F>(dlsym(mHandle, name));
  // Only the first missing export is reported; later ones do not overwrite the message.
  if (!function && mError.empty()) mError = std::string("missing export ") + name;
}

PluginUnderTest::PluginUnderTest(const std::string& libraryPath, bool keepMapped) {
#if defined(KESTREL_TSAN_BUILD)
  // ThreadSanitizer takes over atexit(): the plugin's exit handler is then
  // called at process exit even after an unload, and must still be mapped.
  keepMapped = true;
#endif
  // RTLD_NOW makes an unresolved symbol fail here rather than in the middle of a test, and
  // RTLD_LOCAL keeps the plugin's symbols from serving libraries loaded later. RTLD_NODELETE
  // leaves the code mapped after dlclose.
  mHandle = dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL | (keepMapped ? RTLD_NODELETE : 0));
  if (!mHandle) {
    mError = dlerror();
    return;
  }
  resolve(mInit, "FsInit");
  resolve(mSetDefaultParams, "FsSetDefaultParams");
  resolve(mFindFirst, "FsFindFirst");
  resolve(mFindNext, "FsFindNext");
  resolve(mFindClose, "FsFindClose");
  resolve(mExecuteFile, "FsExecuteFile");
  resolve(mDisconnect, "FsDisconnect");
  resolve(mMkDir, "FsMkDir");
  resolve(mRemoveDir, "FsRemoveDir");
  resolve(mDeleteFile, "FsDeleteFile");
  resolve(mGetFile, "FsGetFile");
  resolve(mPutFile, "FsPutFile");
  resolve(mRenMovFile, "FsRenMovFile");
  resolve(mStatusInfo, "FsStatusInfo");
  // Clearing the handle makes symbol() return null and keeps the destructor from closing the
  // library twice. Pointers already resolved are not reset, so they must not be called after this.
  if (!mError.empty()) {
    dlclose(mHandle);
    mHandle = nullptr;
  }
}

PluginUnderTest::~PluginUnderTest() {
  if (mHandle) dlclose(mHandle);
}

void* PluginUnderTest::symbol(const char* name) const { return mHandle ? dlsym(mHandle, name) : nullptr; }

void PluginUnderTest::start(int pluginNr, HostRecorder& recorder) {
  // The recorder becomes current before the first call into the plugin, so that a callback made
  // during initialisation already reaches it.
  recorder.makeCurrent();
  // The Linux host calls this once before FsInit too.
  mSetDefaultParams(nullptr);
  mInit(pluginNr, HostRecorder::progressCallback(), HostRecorder::logCallback(), HostRecorder::requestCallback());
  host::DefaultParams params{};
  params.size = sizeof params;
  params.pluginInterfaceVersionHi = 2;
  mSetDefaultParams(&params);
}

PluginUnderTest::Listing PluginUnderTest::list(const std::string& path) {
  Listing listing;
  auto name = buffer(path);
  host::FindData record{};
  // A marker: if lastError still holds this value, FsFindFirst did not set errno. The result is
  // read straight after the call, before other code can change it.
  errno = 12345;
  host::Handle handle = mFindFirst(name.data(), &record);
  listing.lastError = errno;
  if (handle == host::invalidHandle()) return listing;
  listing.ok = true;
  do {
    listing.records.push_back(record);
    // Cleared so that a field the plugin leaves unset does not carry over from the previous entry.
    record = host::FindData{};
  } while (mFindNext(handle, &record) == 1);
  // Only a successful FsFindFirst gets this far, so an invalid handle is never closed.
  mFindClose(handle);
  return listing;
}

int PluginUnderTest::getFile(const std::string& remote, const std::string& local, int flags,
                             const host::RemoteInfo* info) {
  auto r = buffer(remote), l = buffer(local);
  // The plugin takes a non-const pointer; the copy keeps its writes away from the caller's record,
  // while a null info is still passed as null.
  host::RemoteInfo copy{};
  if (info) copy = *info;
  return mGetFile(r.data(), l.data(), flags, info ? &copy : nullptr);
}

int PluginUnderTest::putFile(const std::string& local, const std::string& remote, int flags) {
  auto l = buffer(local), r = buffer(remote);
  return mPutFile(l.data(), r.data(), flags);
}

int PluginUnderTest::mkDir(const std::string& path) {
  auto p = buffer(path);
  return mMkDir(p.data());
}

int PluginUnderTest::removeDir(const std::string& path) {
  auto p = buffer(path);
  return mRemoveDir(p.data());
}

int PluginUnderTest::deleteFile(const std::string& path) {
  auto p = buffer(path);
  return mDeleteFile(p.data());
}

int PluginUnderTest::renMov(const std::string& from, const std::string& to, int move, int overwrite,
                            const host::RemoteInfo* info) {
  auto f = buffer(from), t = buffer(to);
  host::RemoteInfo copy{};
  if (info) copy = *info;
  return mRenMovFile(f.data(), t.data(), move, overwrite, info ? &copy : nullptr);
}

int PluginUnderTest::disconnect(const std::string& path) {
  auto p = buffer(path);
  return mDisconnect(p.data());
}

void PluginUnderTest::statusInfo(const std::string& dir, int startEnd, int operation) {
  auto d = buffer(dir);
  mStatusInfo(d.data(), startEnd, operation);
}

int PluginUnderTest::execute(std::string& name, const std::string& verb) {
  auto n = buffer(name), v = buffer(verb);
  const int result = mExecuteFile(nullptr, n.data(), v.data());
  // The plugin may have rewritten the name in its buffer, so the text up to the first zero byte
  // goes back to the caller, whatever the result code.
  name = n.data();
  return result;
}

}  // namespace kestrel::test
