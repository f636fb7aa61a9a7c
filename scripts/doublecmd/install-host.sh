#!/usr/bin/env bash
# Makes Double Commander 1.0.10 (both the Qt and the GTK2 build) runnable for
# Kestrel's tests and demo without installing it as a package: the .debs are
# only unpacked into a cache folder outside the work tree and never
# registered with dpkg. The host's own plugin package is never fetched, so
# no file-system plugin but ours is ever around. The runtime libraries and the
# X tools that drive the host are installed by name.
#
# Prints the program paths at the end. Safe to run again: every step is
# skipped when its result is already there.
set -euo pipefail

version=1.0.10
cache="${KESTREL_CACHE:-/var/cache/kestrel}/doublecmd"

. "$(dirname "$0")/../lib/apt.sh"
sudo=$apt_sudo

# Each build gets a tree of its own: the common data plus that build's
# program, its debug map and its toolkit-specific viewer plugin, which would
# overwrite each other in one tree.
$sudo mkdir -p "$cache/debs"
fetch_deb() {
  local pkg=$1 deb
  deb=$(find "$cache/debs" -maxdepth 1 -name "${pkg}_${version}-*.deb" 2>/dev/null | sort | head -n1 || true)
  if [ -z "$deb" ]; then
    # The path is this function's answer; apt's chatter goes to stderr.
    apt_download "$cache/debs" "$pkg=${version}-*" >&2
    deb=$(find "$cache/debs" -maxdepth 1 -name "${pkg}_${version}-*.deb" | sort | head -n1)
  fi
  echo "$deb"
}
for build in qt gtk; do
  dest="$cache/$build"
  for pkg in doublecmd-common "doublecmd-$build"; do
    marker="$dest/.unpacked-$pkg"
    [ -e "$marker" ] && continue
    deb=$(fetch_deb "$pkg")
    $sudo mkdir -p "$dest"
    $sudo dpkg-deb -x "$deb" "$dest"
    $sudo touch "$marker"
  done
done

runtime_packages=(
  libqt5pas1 libgtk2.0-0
  xvfb xauth openbox xdotool imagemagick x11-utils xclip
)
apt_install_missing "${runtime_packages[@]}"

# Anything else the programs link and the machine lacks is named here, so
# a missing runtime package shows as a clear failure rather than a host that
# does not start.
for build in qt gtk; do
  program="$cache/$build/usr/lib/doublecmd/doublecmd"
  libs=$(ldd "$program" 2>/dev/null | awk '/not found/ {print $1}' | sort -u | tr '\n' ' ')
  if [ -n "$libs" ]; then
    echo "install-host: $program needs libraries that are not installed: $libs" >&2
    echo "install-host: add the packages that ship them to runtime_packages in this script" >&2
    exit 1
  fi
done

# The host's own file-system plugins come only with its plugin package,
# which is never fetched; make sure none came another way.
for build in qt gtk; do
  if [ -n "$(find "$cache/$build/usr/lib/doublecmd/plugins/wfx" -mindepth 1 -maxdepth 1 2>/dev/null)" ]; then
    echo "install-host: unexpected host plugins in $cache/$build/usr/lib/doublecmd/plugins/wfx" >&2
    exit 1
  fi
done

echo "doublecmd-qt:  $cache/qt/usr/lib/doublecmd/doublecmd"
echo "doublecmd-gtk: $cache/gtk/usr/lib/doublecmd/doublecmd"
