// Quick connect: a connection made from a typed address, for this run only.
#include <memory>
#include <mutex>

#include "connections/connection_address.h"
#include "log/CTCLog.h"
#include "platform/host_path.h"
#include "plugin/CMain.h"

namespace {

constexpr const char* kTitle = "Quick connect";

bool sameServerAndLogin(const CConnectionMetadata& record, const ConnectionAddress& address) {
  return record.getHost() == address.host && record.getPort() == address.port &&
         record.getUsername() == address.user && record.getType() == address.type;
}

// "/name/dir/f" in the host's form.
std::string hostPathOf(const std::string& connection, const std::string& remote) {
  std::string path = host::kRootPath + connection;
  if (remote.empty()) return path;
  path += host::kPathSeparator;
  for (char c : remote) path += c == '/' ? host::kPathSeparator : c;
  return path;
}

}  // namespace

int CMain::quickConnect(std::string& name) {
  // A worker's "open" has nobody to ask: the host shows questions on its
  // main thread, which may be waiting for this one.
  if (!onMainThread() || !CTCCallbacks::mayPrompt() || !CTCCallbacks::canRequest()) {
    logError("Quick connect: no address can be asked for during a background operation");
    return host::kExecError;
  }
  std::string typed;
  if (!mCallbacks->request(host::kRequestUrl, kTitle, "Address (ftp://, ftps:// or ftpes://user@host:port/path):",
                           typed)) {
    getLog().debug("Quick connect: no address given");
    return host::kExecOk;
  }
  ConnectionAddress address;
  const std::string problem = parseConnectionAddress(typed, address);
  if (!problem.empty()) {
    logError("Quick connect: " + problem);
    tellConnectFailure("The address cannot be used: " + problem + ".");
    return host::kExecError;
  }

  std::string connection = connectionNameOf(address);
  // A saved connection keeps its name: the root would show two folders of one name.
  if (mConnections.findBySession(connection)) connection += " (quick)";
  const std::string path = hostPathOf(connection, address.path);
  // A cut path would name another folder.
  if (path.size() > static_cast<size_t>(host::kMaxPath - 1)) {
    logError("Quick connect: the address names a path longer than the host takes");
    return host::kExecError;
  }

  const CConnectionMetadata* earlier = mQuickConnections.findBySession(connection);
  // The same server and login again: its password is known (and a session
  // may be open); a new one is asked for anything else.
  if (!earlier || !sameServerAndLogin(*earlier, address)) {
    std::string password;
    if (!mCallbacks->request(host::kRequestPassword, kTitle, "Password for " + connection + ":", password)) {
      getLog().debug("Quick connect: no password given");
      return host::kExecOk;
    }
    auto record = std::make_unique<CConnectionMetadata>();
    record->setSession(connection);
    record->setHost(address.host);
    record->setPort(address.port);
    record->setUsername(address.user);
    record->setPassword(password);
    record->setType(address.type);
    const std::string unusable = record->whyUnusable();
    if (!unusable.empty()) {
      logError("Quick connect: " + connection + " cannot be opened: " + unusable);
      return host::kExecError;
    }
    std::lock_guard<std::recursive_mutex> lock(mRecordsLock);
    CConnectionMetadataList::Records others;
    for (CConnectionMetadata* quick : mQuickConnections.getConnections())
      if (quick != earlier) others.push_back(quick);
    // The earlier record stays alive in the list: a root listing still open
    // may point at it.
    mQuickConnections.setConnections(others);
    mQuickConnections.addConnection(record.release());
    // A password typed at an earlier login of this name was for the old record.
    mAnsweredPasswords.erase(connection);
  }
  getLog() << "Quick connect: " << connection << " (" << CConnectionMetadataList::typeToString(address.type) << ")"
           << endLog;
  name = path;
  return host::kExecSymlink;
}
