#!/usr/bin/env bash
# make windows: the cross toolchain and Wine, the cached dependency prefix,
# then build-win/kestrel.wfx64, build-win/kestrel.exe and the Windows test
# programs. Prints the time of each step.
#
#   scripts/windows/build.sh [BUILD_DIR] [JOBS]
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${1:-build-win}
jobs=${2:-$(nproc)}
case "$build" in /*) ;; *) build=$top/$build ;; esac

step() {
  local started=$SECONDS
  echo "== windows: $1"
  shift
  "$@"
  echo "== windows: done in $((SECONDS - started)) s"
}

step "toolchain and Wine" bash "$top/scripts/windows/install-toolchain.sh"
# build-deps.sh prints the prefix last; everything before goes to stderr.
prefix=""
find_prefix() { prefix=$(bash "$top/scripts/windows/build-deps.sh" | tail -n 1); }
step "dependency prefix" find_prefix
[ -f "$prefix/.kestrel-prefix-complete" ] || { echo "windows: no complete prefix at $prefix" >&2; exit 1; }

configure() {
  cmake -S "$top" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64-x86_64.cmake" \
    -DKESTREL_WIN_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DKESTREL_WINDOWS_TESTS=ON >/dev/null
}
step "configure $build" configure
step "build" cmake --build "$build" -j"$jobs"
bash "$top/tests/windows/check_dll.sh" "$build/kestrel.wfx64"

# The tests' Wine prefixes, made once without a display (parallel tests must
# not race to create one); the Wine session is ended before any GUI run.
make_prefixes() {
  local name
  for name in wine-prefix wine-prefix-screen; do
    [ -f "$build/$name/system.reg" ] && continue
    env -u DISPLAY WINEPREFIX="$build/$name" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
      /usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1 || true
    WINEPREFIX="$build/$name" /usr/lib/wine/wineserver -w
    [ -f "$build/$name/system.reg" ] || { echo "windows: cannot create the Wine prefix $build/$name" >&2; return 1; }
  done
}
step "Wine prefixes" make_prefixes
echo "windows: $build/kestrel.wfx64 and $build/kestrel.exe"
