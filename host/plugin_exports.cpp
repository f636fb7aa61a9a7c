// The export table both loaders fill: one list of names, whatever the system
// calls its symbol lookup.
#include "host/PluginLibrary.h"

namespace {

// Function is deduced from the table's field, and the symbol is cast to that type unchecked, so
// name and field must belong together. On a missing name the field keeps its value and error tells
// which one it was.
template <typename Function>
bool resolve(const std::function<void*(const char*)>& find, const char* name, Function& target, std::string& error) {
  void* symbol = find(name);
  if (!symbol) {
    error = std::string("the plugin does not export ") + name;
    return false;
  }
  target = reinterpret_cast<Function>(symbol);
  return true;
}

// Returns true even when the name is missing, so that it can stand in an && chain. The field is
// then null and must be tested before a call.
template <typename Function>
bool optional(const std::function<void*(const char*)>& find, const char* name, Function& target) {
  target = reinterpret_cast<Function>(find(name));
  return true;
}

// All or nothing: one missing name leaves e.wide false, though fields resolved before it are
// already filled. Test e.wide, not a single field.
void resolveWide(const std::function<void*(const char*)>& find, PluginExports& e) {
  // Dropped on return, since a plugin without the wide set can still load through its 8-bit
  // exports.
  std::string missing;
  e.wide = resolve(find, "FsInitW", e.FsInitW, missing) && resolve(find, "FsFindFirstW", e.FsFindFirstW, missing) &&
           resolve(find, "FsFindNextW", e.FsFindNextW, missing) &&
           resolve(find, "FsExecuteFileW", e.FsExecuteFileW, missing) &&
           resolve(find, "FsDisconnectW", e.FsDisconnectW, missing) && resolve(find, "FsMkDirW", e.FsMkDirW, missing) &&
           resolve(find, "FsRemoveDirW", e.FsRemoveDirW, missing) &&
           resolve(find, "FsDeleteFileW", e.FsDeleteFileW, missing) &&
           resolve(find, "FsGetFileW", e.FsGetFileW, missing) && resolve(find, "FsPutFileW", e.FsPutFileW, missing) &&
           resolve(find, "FsRenMovFileW", e.FsRenMovFileW, missing) &&
           resolve(find, "FsStatusInfoW", e.FsStatusInfoW, missing);
}

}  // namespace

bool resolveExports(const std::function<void*(const char*)>& find, PluginExports& e, std::string& error) {
  resolveWide(find, e);
  // The chain stops at the first missing export: without FsFindNext, error names that one and
  // FsFindClose is not looked up.
  return resolve(find, "FsInit", e.FsInit, error) &&
         resolve(find, "FsGetDefRootName", e.FsGetDefRootName, error) &&
         resolve(find, "FsSetDefaultParams", e.FsSetDefaultParams, error) &&
         resolve(find, "FsFindFirst", e.FsFindFirst, error) &&
         resolve(find, "FsFindNext", e.FsFindNext, error) &&
         resolve(find, "FsFindClose", e.FsFindClose, error) &&
         resolve(find, "FsExecuteFile", e.FsExecuteFile, error) &&
         resolve(find, "FsDisconnect", e.FsDisconnect, error) &&
         resolve(find, "FsMkDir", e.FsMkDir, error) &&
         resolve(find, "FsRemoveDir", e.FsRemoveDir, error) &&
         resolve(find, "FsDeleteFile", e.FsDeleteFile, error) &&
         resolve(find, "FsGetFile", e.FsGetFile, error) &&
         resolve(find, "FsPutFile", e.FsPutFile, error) &&
         resolve(find, "FsRenMovFile", e.FsRenMovFile, error) &&
         resolve(find, "FsStatusInfo", e.FsStatusInfo, error) && optional(find, "FsSetTime", e.FsSetTime);
}
