#!/usr/bin/env bash
# Installs the Debian packages Kestrel builds and tests with, only those missing.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=scripts/lib/apt.sh
. "$here/lib/apt.sh"

packages=(
  build-essential cmake pkg-config
  libace-dev libace-ssl-dev libssl-dev openssl
  libwxgtk3.2-dev libtinyxml-dev
  libgtest-dev libgmock-dev
  xvfb xauth openbox xdotool imagemagick x11-utils
  curl lftp iproute2 procps python3
  shellcheck
)
[ "$#" -gt 0 ] && packages+=("$@")

apt_install_missing "${packages[@]}"
