#!/usr/bin/env bash
# Installs the MinGW-w64 cross toolchain (posix threads) and the Wine/Xvfb
# runtime used to test the Windows plugin on a Debian 12 host.
# Idempotent: installs only what is missing and re-selects the posix variant.
# Runs at once take turns on a lock in the cache.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=../lib/apt.sh
. "$here/../lib/apt.sh"
# shellcheck source=../lib/cache.sh
. "$here/../lib/cache.sh"
cache_lock "$(cache_root)/.windows-toolchain.lock"

packages=(
  g++-mingw-w64-x86-64-posix
  gcc-mingw-w64-x86-64-posix
  mingw-w64-x86-64-dev
  binutils-mingw-w64-x86-64
  wine
  wine64
  fonts-wine
  xvfb
  imagemagick
  # GoogleTest's sources, built with the cross compiler for the Windows-side
  # test programs.
  googletest
  # build-deps.sh unpacks Debian source packages and runs their build systems.
  dpkg-dev
  make
  perl
)

if [ "$(id -u)" -eq 0 ]; then
  as_root=()
else
  as_root=(sudo)
fi

missing=()
for p in "${packages[@]}"; do
  if [ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null)" != "install ok installed" ]; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -gt 0 ]; then
  echo "install-toolchain: installing ${missing[*]}"
  apt_opts=(-o DPkg::Lock::Timeout=600)
  "${as_root[@]}" apt-get "${apt_opts[@]}" update
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get "${apt_opts[@]}" \
    install -y --no-install-recommends "${missing[@]}"
else
  echo "install-toolchain: all packages present"
fi

# GCC 12's win32 thread variant lacks std::thread and std::mutex; every
# dependency and the plugin itself must be built with the posix variant.
for tool in gcc g++; do
  alt=x86_64-w64-mingw32-$tool
  target=/usr/bin/$alt-posix
  if [ ! -x "$target" ]; then
    echo "install-toolchain: error: $target not found" >&2
    exit 1
  fi
  if [ "$(readlink -f "/usr/bin/$alt")" != "$(readlink -f "$target")" ]; then
    "${as_root[@]}" update-alternatives --set "$alt" "$target"
  fi
done

[[ "$(x86_64-w64-mingw32-g++ -v 2>&1)" == *"Thread model: posix"* ]] || {
  echo "install-toolchain: error: x86_64-w64-mingw32-g++ is not the posix variant" >&2
  exit 1
}
echo "install-toolchain: ready ($(x86_64-w64-mingw32-g++ -dumpversion), posix threads)"
