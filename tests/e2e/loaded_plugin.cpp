#include "tests/e2e/loaded_plugin.h"

#include <dlfcn.h>

#include <cerrno>
#include <cstring>
#include <sstream>

#include "platform/host_path.h"

namespace kestrel::e2e {
namespace {

void KESTREL_HOST_CALL onLog(int, int type, char* text) { HostRecord::instance().addLine(type, text); }

int KESTREL_HOST_CALL onProgress(int, char* source, char* target, int percent) {
  HostRecord::instance().addProgress(source, target, percent);
  return 0;
}

int KESTREL_HOST_CALL onRequest(int, int type, char* title, char* text, char* answer, int maxLength) {
  return HostRecord::instance().answer(type, title, text, answer, maxLength);
}

// The plugin may write into every string argument, as the host's are
// buffers of kMaxPath bytes.
std::vector<char> buffer(const std::string& text) {
  std::vector<char> data(host::kMaxPath, '\0');
  std::memcpy(data.data(), text.data(), std::min(text.size(), data.size() - 1));
  return data;
}

}  // namespace

HostRecord& HostRecord::instance() {
  static HostRecord record;
  return record;
}

void HostRecord::clear() {
  std::lock_guard<std::mutex> lock(mMutex);
  mLines.clear();
  mRequests.clear();
  mProgress.clear();
}

std::vector<LogLine> HostRecord::lines() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mLines;
}

std::vector<Request> HostRecord::requests() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mRequests;
}

std::vector<Progress> HostRecord::progress() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mProgress;
}

bool HostRecord::logged(const std::string& part, int type) const {
  std::lock_guard<std::mutex> lock(mMutex);
  for (const LogLine& line : mLines)
    if ((type < 0 || line.type == type) && line.text.find(part) != std::string::npos) return true;
  return false;
}

int HostRecord::count(int type) const {
  std::lock_guard<std::mutex> lock(mMutex);
  int n = 0;
  for (const LogLine& line : mLines) n += line.type == type;
  return n;
}

std::string HostRecord::dump() const {
  std::lock_guard<std::mutex> lock(mMutex);
  std::ostringstream out;
  for (const LogLine& line : mLines) out << "  [" << line.type << "] " << line.text << "\n";
  return out.str();
}

void HostRecord::setAnswers(bool yes, const std::string& password) {
  std::lock_guard<std::mutex> lock(mMutex);
  mAnswerYes = yes;
  mPassword = password;
}

void HostRecord::addLine(int type, const char* text) {
  std::lock_guard<std::mutex> lock(mMutex);
  mLines.push_back({type, text ? text : ""});
}

int HostRecord::answer(int type, const char* title, const char* text, char* buffer, int maxLength) {
  std::lock_guard<std::mutex> lock(mMutex);
  mRequests.push_back({type, title ? title : "", text ? text : "", std::this_thread::get_id()});
  switch (type) {
    case host::kRequestMsgYesNo:
    case host::kRequestMsgOkCancel: return mAnswerYes ? 1 : 0;
    case host::kRequestMsgOk: return 1;
    case host::kRequestPassword:
      if (mPassword.empty() || !buffer || maxLength < static_cast<int>(mPassword.size())) return 0;
      std::memcpy(buffer, mPassword.c_str(), mPassword.size() + 1);
      return 1;
    default: return 0;
  }
}

void HostRecord::addProgress(const char* source, const char* target, int percent) {
  std::lock_guard<std::mutex> lock(mMutex);
  mProgress.push_back({source ? source : "", target ? target : "", percent});
}

std::string hostPath(const std::vector<std::string>& parts) {
  if (parts.empty()) return host::kRootPath;
  std::string path;
  for (const std::string& part : parts) path += host::kPathSeparator + part;
  return path;
}

std::vector<std::string> LoadedPlugin::Listing::names() const {
  std::vector<std::string> result;
  for (const host::FindData& record : records) result.push_back(record.cFileName);
  return result;
}

const host::FindData* LoadedPlugin::Listing::find(const std::string& name) const {
  for (const host::FindData& record : records)
    if (name == record.cFileName) return &record;
  return nullptr;
}

template <typename F>
void LoadedPlugin::resolve(F& function, const char* name) {
  function = reinterpret_cast<F>(dlsym(mHandle, name));
  if (!function && mError.empty()) mError = std::string("missing export ") + name;
}

LoadedPlugin::LoadedPlugin(const std::string& libraryPath) {
  mHandle = dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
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
  if (!mError.empty()) {
    dlclose(mHandle);
    mHandle = nullptr;
  }
}

LoadedPlugin::~LoadedPlugin() {
  if (mHandle) dlclose(mHandle);
}

void LoadedPlugin::start(int pluginNr) {
  // The Linux host calls this once before FsInit too.
  mSetDefaultParams(nullptr);
  mInit(pluginNr, onProgress, onLog, onRequest);
  host::DefaultParams params{};
  params.size = sizeof params;
  params.pluginInterfaceVersionHi = 2;
  mSetDefaultParams(&params);
}

LoadedPlugin::Listing LoadedPlugin::list(const std::string& path) {
  Listing listing;
  auto name = buffer(path);
  host::FindData record{};
  errno = 12345;
  host::Handle handle = mFindFirst(name.data(), &record);
  listing.lastError = errno;
  if (handle == host::invalidHandle()) return listing;
  listing.ok = true;
  do {
    listing.records.push_back(record);
    record = host::FindData{};
  } while (mFindNext(handle, &record) == 1);
  mFindClose(handle);
  return listing;
}

int LoadedPlugin::getFile(const std::string& remote, const std::string& local, int flags,
                          const host::RemoteInfo* info) {
  auto r = buffer(remote), l = buffer(local);
  host::RemoteInfo copy{};
  if (info) copy = *info;
  return mGetFile(r.data(), l.data(), flags, info ? &copy : nullptr);
}

int LoadedPlugin::putFile(const std::string& local, const std::string& remote, int flags) {
  auto l = buffer(local), r = buffer(remote);
  return mPutFile(l.data(), r.data(), flags);
}

int LoadedPlugin::mkDir(const std::string& path) {
  auto p = buffer(path);
  return mMkDir(p.data());
}

int LoadedPlugin::removeDir(const std::string& path) {
  auto p = buffer(path);
  return mRemoveDir(p.data());
}

int LoadedPlugin::deleteFile(const std::string& path) {
  auto p = buffer(path);
  return mDeleteFile(p.data());
}

int LoadedPlugin::renMov(const std::string& from, const std::string& to, int move, int overwrite,
                         const host::RemoteInfo* info) {
  auto f = buffer(from), t = buffer(to);
  host::RemoteInfo copy{};
  if (info) copy = *info;
  return mRenMovFile(f.data(), t.data(), move, overwrite, info ? &copy : nullptr);
}

int LoadedPlugin::disconnect(const std::string& path) {
  auto p = buffer(path);
  return mDisconnect(p.data());
}

void LoadedPlugin::statusInfo(const std::string& dir, int startEnd, int operation) {
  auto d = buffer(dir);
  mStatusInfo(d.data(), startEnd, operation);
}

int LoadedPlugin::execute(std::string& name, const std::string& verb) {
  auto n = buffer(name), v = buffer(verb);
  const int result = mExecuteFile(nullptr, n.data(), v.data());
  name = n.data();
  return result;
}

}  // namespace kestrel::e2e
