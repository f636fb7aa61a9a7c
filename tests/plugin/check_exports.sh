#!/usr/bin/env bash
# The plugin defines exactly the sixteen exports the host calls, nothing else.
set -euo pipefail
plugin=$1
expected="FsDeleteFile FsDisconnect FsExecuteFile FsFindClose FsFindFirst FsFindNext FsGetBackgroundFlags FsGetDefRootName FsGetFile FsInit FsMkDir FsPutFile FsRemoveDir FsRenMovFile FsSetDefaultParams FsStatusInfo"
actual=$(nm -D --defined-only "$plugin" | awk '{print $NF}' | sort | tr '\n' ' ' | sed 's/ $//')
if [ "$actual" != "$expected" ]; then
  echo "defined dynamic symbols differ"
  echo "expected: $expected"
  echo "actual:   $actual"
  exit 1
fi
echo "exactly the sixteen exports"
