/*
 * Forwards a test's calls to the loaded plugin and reduces the results to a bool, a list of names
 * or the plugin's own status code. The listing, transfer, mkdir and remove calls first record
 * which connection their path names, and the destructor disconnects what was recorded. A new call
 * that can open a session must record its path as well, or that session is still open at unload.
 * start() comes before these calls, since it gives the plugin its callbacks.
 */
#include "tests/robustness/test_host.h"

#include <cstdlib>

namespace kestrel::robust {

TestHost::TestHost(const std::string& libraryPath)
    : mPlugin(libraryPath, /*keepMapped=*/std::getenv("KESTREL_TEST_KEEP_PLUGIN") != nullptr) {
  // Either lookup gives null when the library did not load or lacks the hook; the setters test for
  // that and return false.
  mSetTimeLimits = reinterpret_cast<void (*)(int, int)>(mPlugin.symbol("KestrelTestSetTimeLimits"));
  mSetTransferRetries = reinterpret_cast<void (*)(int)>(mPlugin.symbol("KestrelTestSetTransferRetries"));
}

void TestHost::remember(const std::string& path) {
  // The search skips the leading slash: "/A/dir" gives "/A", and "/A" has no second slash, so
  // substr takes it whole. "/" names no connection and is dropped below.
  const size_t end = path.find('/', 1);
  const std::string root = path.substr(0, end);
  if (root.size() > 1) mConnections.insert(root);
}

TestHost::~TestHost() {
  // The plugin abandons an open session at unload (nothing may reach the
  // server then); closing them first keeps the leak check to real leaks.
  if (mPlugin.loaded())
    for (const std::string& root : mConnections) disconnect(root);
}

void TestHost::start() { mPlugin.start(7, mRecorder); }

bool TestHost::setTimeLimits(int connectMilliseconds, int replyMilliseconds) {
  if (!mSetTimeLimits) return false;
  mSetTimeLimits(connectMilliseconds, replyMilliseconds);
  return true;
}

bool TestHost::setTransferRetries(int retries) {
  if (!mSetTransferRetries) return false;
  mSetTransferRetries(retries);
  return true;
}

TestHost::Listing TestHost::list(const std::string& path) {
  remember(path);
  test::PluginUnderTest::Listing found = mPlugin.list(path);
  Listing listing;
  listing.ok = found.ok;
  listing.names = found.names();
  return listing;
}

int TestHost::get(const std::string& remote, const std::string& local, int flags, const host::RemoteInfo* info) {
  remember(remote);
  return mPlugin.getFile(remote, local, flags, info);
}

int TestHost::put(const std::string& local, const std::string& remote, int flags) {
  remember(remote);
  return mPlugin.putFile(local, remote, flags);
}

bool TestHost::mkdir(const std::string& path) {
  remember(path);
  return mPlugin.mkDir(path) == 1;
}

bool TestHost::remove(const std::string& path) {
  remember(path);
  return mPlugin.deleteFile(path) == 1;
}

bool TestHost::disconnect(const std::string& path) { return mPlugin.disconnect(path) == 1; }

}  // namespace kestrel::robust
