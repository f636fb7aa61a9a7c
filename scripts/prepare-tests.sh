#!/usr/bin/env bash
# Makes everything the tests take from outside the work tree, once, before
# any test runs: tests start side by side, and none of them fetches or
# builds a piece itself (one that finds a piece missing fails and names the
# script below that makes it). Each script holds a lock in the cache and
# renames its result into place only when it is whole, so this is safe
# beside another run and after a run that was killed half way.
#
#   scripts/prepare-tests.sh [LOG_DIR]
#
# Each step's output goes to LOG_DIR/<step>.log (default: a temporary
# folder) and is shown when the step fails. Prints the time of each step.
set -uo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
logs=${1:-$(mktemp -d "${TMPDIR:-/tmp}/kestrel-prepare.XXXXXX")}
mkdir -p "$logs"

step() {
  local name=$1 started=$SECONDS
  shift
  if "$@" >"$logs/$name.log" 2>&1; then
    echo "== prepare: $name done in $((SECONDS - started)) s"
  else
    echo "== prepare: $name FAILED after $((SECONDS - started)) s ($*); its output:"
    tail -n 40 "$logs/$name.log"
    exit 1
  fi
}

step ftp-servers bash "$top/scripts/fetch-ftp-servers.sh"
step proxies bash "$top/scripts/fetch-proxies.sh"
step doublecmd bash "$top/scripts/doublecmd/install-host.sh"
step windows-toolchain bash "$top/scripts/windows/install-toolchain.sh"
step windows-prefix bash "$top/scripts/windows/build-deps.sh"
