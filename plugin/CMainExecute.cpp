// Execute verbs: the connections editor, the transfer mode and chmod.
#include <cstdint>

#include "log/CLog.h"
#include "platform/host_path.h"
#include "platform/host_window.h"
#include "plugin/library_lifetime.h"
#include "plugin/CConnectionMetadataLookup.h"
#include "plugin/CMain.h"
#include "base/ConnectFailed.h"
#include "plugin/HostPathScheme.h"

int CMain::FsExecuteFile(void* window, std::string& name, const std::string& verb) {
  std::string logText = "Execute File";
  if (!name.empty()) logText += "('" + name + "')";
  if (!verb.empty()) logText += ":'" + verb + "'";

  const bool openEditor = verb == "open" && name.size() > 1 && name.substr(1) == CConnectionMetadataLookup::kEditorEntry;
  const bool rootProperties = verb == "properties" && pathscheme::isRoot(name);
  if (openEditor || rootProperties) {
    openConnectionsDialog(window);
    if (openEditor) {
      name = host::kRootPath;
      getLog() << "CMain::FsExecuteFile() logString: " << logText << "; refreshing:" << name << endDebug;
      return host::kExecSymlink;
    }
  }

  if (verb.compare(0, 4, "MODE") == 0) {
    // "MODE" without a letter changes nothing.
    if (verb.size() >= 6) {
      mTransferMode = verb.substr(5, 1);
      if (mFTPConnection) mFTPConnection->setTransferType(mTransferMode);
    }
  }

  if (verb.compare(0, 5, "chmod") == 0) {
    const std::string remote = pathscheme::toRemotePath(name.substr(pathscheme::connectionNameEnd(name)));
    if (pathscheme::isUnderChangeRoot(remote)) return host::kExecError;
    try {
      const std::string path = checkConnection(name, true);
      if (mFTPConnection && mFTPConnection->site(verb, path)) return host::kExecOk;
    } catch (const ConnectFailed&) {
      getLog().log("Connection failed!");
    }
    return host::kExecError;
  }

  getLog() << "CMain::FsExecuteFile() logString: " << logText << endDebug;
  return host::kExecOk;
}

void CMain::openConnectionsDialog(void* window) {
  // On Windows the editor opens over this window; on Linux it is a toolkit
  // object no parent can be made from, and the editor opens centred.
  host::rememberHostWindow(window);
  getLog() << "CMain::openConnectionsDialog() module " << reinterpret_cast<uintptr_t>(lifetime::moduleHandle())
           << endDebug;
  try {
    if (mEditor) mEditor(mConnections, mXMLFilenameGlobal, mXMLFilenameUser);
  } catch (...) {
    getLog().debug("CMain::openConnectionsDialog() editor failed");
  }
}
