#!/usr/bin/env bash
# The plugin defines exactly the sixteen exports the host calls, nothing else.
set -euo pipefail
plugin=$1
expected="FsDeleteFile FsDeleteFileW FsDisconnect FsDisconnectW FsExecuteFile FsExecuteFileW FsFindClose FsFindFirst FsFindFirstW FsFindNext FsFindNextW FsGetBackgroundFlags FsGetDefRootName FsGetFile FsGetFileW FsInit FsInitW FsMkDir FsMkDirW FsPutFile FsPutFileW FsRemoveDir FsRemoveDirW FsRenMovFile FsRenMovFileW FsSetCryptCallback FsSetCryptCallbackW FsSetDefaultParams FsSetTime FsSetTimeW FsStatusInfo FsStatusInfoW"
actual=$(nm -D --defined-only "$plugin" | awk '{print $NF}' | sort | tr '\n' ' ' | sed 's/ $//')
if [ "$actual" != "$expected" ]; then
  echo "defined dynamic symbols differ"
  echo "expected: $expected"
  echo "actual:   $actual"
  exit 1
fi
echo "exactly the sixteen exports"
