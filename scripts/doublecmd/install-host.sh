#!/usr/bin/env bash
# Makes Double Commander 1.0.10 (both the Qt and the GTK2 build) runnable for
# Kestrel's tests and demo without installing it as a package: the .debs are
# only unpacked into a cache folder outside the work tree and never
# registered with dpkg. The host's own plugin package is never fetched, so
# no file-system plugin but ours is ever around. The runtime libraries and the
# X tools that drive the host are installed by name.
#
# Prints the program paths at the end. Safe to run again, and several times
# at once: the runs take turns on a lock in the cache, and a build's tree
# appears under its name only when it is complete.
set -euo pipefail

version=1.0.10
cache="${KESTREL_CACHE:-/var/cache/kestrel}/doublecmd"

. "$(dirname "$0")/../lib/apt.sh"
. "$(dirname "$0")/../lib/cache.sh"
sudo=$apt_sudo

cache_lock "$cache/.lock"
$sudo mkdir -p "$cache/debs"
cache_remove_leftovers "$cache"
cache_remove_leftovers "$cache/debs"

# Each build gets a tree of its own: the common data plus that build's
# program, its debug map and its toolkit-specific viewer plugin, which would
# overwrite each other in one tree.
for build in qt gtk; do
  [ -e "$cache/$build/.complete" ] && continue
  debs=()
  for pkg in doublecmd-common "doublecmd-$build"; do
    debs+=("$(cache_fetch_deb "$cache/debs" "$pkg=${version}-*" "${pkg}_${version}-*.deb")")
  done
  cache_unpack "$cache/$build" "${debs[@]}"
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
