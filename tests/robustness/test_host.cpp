#include "tests/robustness/test_host.h"

#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace kestrel::robust {
namespace {

TestHost* gHost = nullptr;

void KESTREL_HOST_CALL hostLog(int, int type, char* text) {
  if (gHost) gHost->addLine(type, text);
}

int KESTREL_HOST_CALL hostProgress(int, char*, char*, int percent) { return gHost ? gHost->progress(percent) : 0; }

int KESTREL_HOST_CALL hostRequest(int, int type, char* title, char* text, char* answer, int maxLength) {
  return gHost ? gHost->answer(type, title, text, answer, maxLength) : 0;
}

// The plugin may write into string arguments: the host's are kMaxPath bytes.
std::vector<char> buffer(const std::string& text) {
  std::vector<char> data(host::kMaxPath, '\0');
  std::memcpy(data.data(), text.data(), std::min(text.size(), data.size() - 1));
  return data;
}

}  // namespace

double nowSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

template <typename F>
void TestHost::resolve(F& function, const char* name) {
  function = reinterpret_cast<F>(dlsym(mHandle, name));
  if (!function && mError.empty()) mError = std::string("missing export ") + name;
}

TestHost::TestHost(const std::string& libraryPath) {
  gHost = this;
  // Kept mapped when asked, so that a leak report can name the plugin's
  // frames (an unloaded library's addresses cannot be symbolised).
  const int keep = std::getenv("KESTREL_TEST_KEEP_PLUGIN") ? RTLD_NODELETE : 0;
  mHandle = dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL | keep);
  if (!mHandle) {
    mError = dlerror();
    return;
  }
  resolve(mInit, "FsInit");
  resolve(mSetDefaultParams, "FsSetDefaultParams");
  resolve(mFindFirst, "FsFindFirst");
  resolve(mFindNext, "FsFindNext");
  resolve(mFindClose, "FsFindClose");
  resolve(mDisconnect, "FsDisconnect");
  resolve(mMkDir, "FsMkDir");
  resolve(mDeleteFile, "FsDeleteFile");
  resolve(mGetFile, "FsGetFile");
  resolve(mPutFile, "FsPutFile");
  mSetTimeLimits = reinterpret_cast<void (*)(int, int)>(dlsym(mHandle, "KestrelTestSetTimeLimits"));
  if (!mError.empty()) {
    dlclose(mHandle);
    mHandle = nullptr;
  }
}

void TestHost::remember(const std::string& path) {
  const size_t end = path.find('/', 1);
  const std::string root = path.substr(0, end);
  if (root.size() > 1) mConnections.insert(root);
}

TestHost::~TestHost() {
  // The plugin abandons an open session at unload (nothing may reach the
  // server then); closing them first keeps the leak check to real leaks.
  if (mHandle && mDisconnect)
    for (const std::string& root : mConnections) disconnect(root);
  if (mHandle) dlclose(mHandle);
  gHost = nullptr;
}

void TestHost::start() {
  mSetDefaultParams(nullptr);
  mInit(7, hostProgress, hostLog, hostRequest);
  host::DefaultParams params{};
  params.size = sizeof params;
  params.pluginInterfaceVersionHi = 2;
  mSetDefaultParams(&params);
}

bool TestHost::setTimeLimits(int connectMilliseconds, int replyMilliseconds) {
  if (!mSetTimeLimits) return false;
  mSetTimeLimits(connectMilliseconds, replyMilliseconds);
  return true;
}

TestHost::Listing TestHost::list(const std::string& path) {
  remember(path);
  Listing listing;
  auto name = buffer(path);
  host::FindData record{};
  host::Handle handle = mFindFirst(name.data(), &record);
  if (handle == host::invalidHandle()) return listing;
  listing.ok = true;
  do {
    listing.names.push_back(record.cFileName);
    record = host::FindData{};
  } while (mFindNext(handle, &record) == 1);
  mFindClose(handle);
  return listing;
}

int TestHost::get(const std::string& remote, const std::string& local, int flags) {
  remember(remote);
  auto r = buffer(remote), l = buffer(local);
  return mGetFile(r.data(), l.data(), flags, nullptr);
}

int TestHost::put(const std::string& local, const std::string& remote, int flags) {
  remember(remote);
  auto l = buffer(local), r = buffer(remote);
  return mPutFile(l.data(), r.data(), flags);
}

bool TestHost::mkdir(const std::string& path) {
  remember(path);
  auto p = buffer(path);
  return mMkDir(p.data()) == 1;
}

bool TestHost::remove(const std::string& path) {
  remember(path);
  auto p = buffer(path);
  return mDeleteFile(p.data()) == 1;
}

bool TestHost::disconnect(const std::string& path) {
  auto p = buffer(path);
  return mDisconnect(p.data()) == 1;
}

void TestHost::setAnswers(bool yes, const std::string& password) {
  std::lock_guard<std::mutex> lock(mMutex);
  mAnswerYes = yes;
  mPassword = password;
}

void TestHost::onProgress(std::function<bool(int)> hook) {
  std::lock_guard<std::mutex> lock(mMutex);
  mProgressHook = std::move(hook);
}

std::vector<HostLine> TestHost::lines() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mLines;
}

std::vector<HostRequest> TestHost::requests() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mRequests;
}

int TestHost::progressReports() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mProgressReports;
}

bool TestHost::logged(const std::string& part, int type) const {
  std::lock_guard<std::mutex> lock(mMutex);
  for (const HostLine& line : mLines)
    if ((type < 0 || line.type == type) && line.text.find(part) != std::string::npos) return true;
  return false;
}

std::string TestHost::dump() const {
  std::lock_guard<std::mutex> lock(mMutex);
  std::ostringstream out;
  char stamp[32];
  for (const HostLine& line : mLines) {
    std::snprintf(stamp, sizeof stamp, "%10.3f", line.seconds);
    out << stamp << " [" << line.type << "] " << line.text.substr(0, 300) << "\n";
  }
  return out.str();
}

void TestHost::clear() {
  std::lock_guard<std::mutex> lock(mMutex);
  mLines.clear();
  mRequests.clear();
  mProgressReports = 0;
}

void TestHost::addLine(int type, const char* text) {
  std::lock_guard<std::mutex> lock(mMutex);
  mLines.push_back({type, text ? text : "", nowSeconds()});
}

int TestHost::answer(int type, const char* title, const char* text, char* answerBuffer, int maxLength) {
  std::lock_guard<std::mutex> lock(mMutex);
  mRequests.push_back({type, title ? title : "", text ? text : ""});
  switch (type) {
    case host::kRequestMsgYesNo:
    case host::kRequestMsgOkCancel: return mAnswerYes ? 1 : 0;
    case host::kRequestMsgOk: return 1;
    case host::kRequestPassword:
      if (mPassword.empty() || !answerBuffer || maxLength < static_cast<int>(mPassword.size())) return 0;
      std::memcpy(answerBuffer, mPassword.c_str(), mPassword.size() + 1);
      return 1;
    default: return 0;
  }
}

int TestHost::progress(int percent) {
  std::function<bool(int)> hook;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    ++mProgressReports;
    hook = mProgressHook;
  }
  return hook && hook(percent) ? 1 : 0;
}

}  // namespace kestrel::robust
