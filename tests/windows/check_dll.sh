#!/usr/bin/env bash
# kestrel.wfx64 exports exactly the sixteen functions by their plain names
# and imports only DLLs that every Windows has (no MinGW runtime, no
# OpenSSL, ACE or wx DLLs): it is one self-contained file.
set -euo pipefail
dll=$1
objdump=x86_64-w64-mingw32-objdump
[ -f "$dll" ] || { echo "missing $dll (make windows)"; exit 1; }
dump=$("$objdump" -p "$dll")

expected="FsDeleteFile FsDeleteFileW FsDisconnect FsDisconnectW FsExecuteFile FsExecuteFileW FsFindClose FsFindFirst FsFindFirstW FsFindNext FsFindNextW FsGetBackgroundFlags FsGetDefRootName FsGetFile FsGetFileW FsInit FsInitW FsMkDir FsMkDirW FsPutFile FsPutFileW FsRemoveDir FsRemoveDirW FsRenMovFile FsRenMovFileW FsSetCryptCallback FsSetCryptCallbackW FsSetDefaultParams FsSetTime FsSetTimeW FsStatusInfo FsStatusInfoW"
# The name table: lines "[   n] Name" after "[Ordinal/Name Pointer] Table".
actual=$(printf '%s\n' "$dump" | awk '/\[Ordinal\/Name Pointer\] Table/ {on=1; next} on && /^\t\[/ {print $NF; next} on && !/^\t\[/ {on=0}' |
  sort | tr '\n' ' ' | sed 's/ $//')
if [ "$actual" != "$expected" ]; then
  echo "exports differ"
  echo "expected: $expected"
  echo "actual:   $actual"
  exit 1
fi

system="advapi32.dll comctl32.dll comdlg32.dll crypt32.dll gdi32.dll imm32.dll iphlpapi.dll kernel32.dll msvcrt.dll
netapi32.dll ole32.dll oleaut32.dll rpcrt4.dll shell32.dll shlwapi.dll user32.dll uxtheme.dll version.dll winmm.dll
winspool.drv ws2_32.dll wsock32.dll mswsock.dll"
status=0
for imported in $(printf '%s\n' "$dump" | awk '/DLL Name:/ {print tolower($3)}'); do
  case " ${system//[[:space:]]/ } " in
    *" $imported "*) ;;
    *) echo "imports a DLL that is not part of Windows: $imported"; status=1 ;;
  esac
done
[ $status -eq 0 ] && echo "exactly the sixteen exports; imports only system DLLs"
exit $status
