#!/usr/bin/env bash
# Installs the Debian packages Kestrel builds and tests with, only those missing.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libace-dev libace-ssl-dev libssl-dev openssl
  libwxgtk3.2-dev libtinyxml-dev
  libgtest-dev libgmock-dev
  xvfb xauth openbox xdotool imagemagick x11-utils
  curl lftp iproute2 procps
)
[ "$#" -gt 0 ] && packages+=("$@")

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ "${#missing[@]}" -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get -o DPkg::Lock::Timeout=600 update -q
$sudo apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends "${missing[@]}"
