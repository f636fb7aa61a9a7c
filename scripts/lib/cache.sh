# shellcheck shell=bash
# apt_sudo comes from apt.sh, which the caller sources first.
# shellcheck disable=SC2154
# Sourced by the scripts that make something in the cache outside the work
# tree (scripts/fetch-ftp-servers.sh, scripts/doublecmd/install-host.sh, the
# Windows toolchain). Two runs at once, or a run killed half way, must never
# leave a half-made piece that a later run takes for whole: each maker holds
# a lock on a file in the cache for its whole run, and builds every piece
# under a temporary name that it renames into place, complete mark included,
# as its last step.
#
# Needs apt.sh sourced first (for apt_sudo and apt_download).

# The cache's root folder: KESTREL_CACHE, else /var/cache/kestrel.
cache_root() { echo "${KESTREL_CACHE:-/var/cache/kestrel}"; }

# cache_lock FILE: takes an exclusive lock on FILE (made when missing) and
# holds it until the calling script exits. Waits for a holder to finish.
cache_lock() {
  local file=$1
  $apt_sudo mkdir -p "$(dirname "$file")"
  if [ ! -e "$file" ]; then
    $apt_sudo touch "$file"
    # Everybody who runs the tests takes the same lock.
    $apt_sudo chmod 666 "$file"
  fi
  exec {cache_lock_fd}>>"$file"
  flock "$cache_lock_fd"
}

# cache_fetch_deb DIR PACKAGE GLOB: prints the path of the .deb in DIR whose
# name matches GLOB, downloading PACKAGE ("pkg" or "pkg=version") first when
# there is none. The download lands in a temporary folder and only the
# finished file is moved into DIR. Call it under the lock.
cache_fetch_deb() {
  local dir=$1 package=$2 glob=$3 deb tmp
  deb=$(find "$dir" -maxdepth 1 -name "$glob" 2>/dev/null | sort | head -n1)
  if [ -z "$deb" ]; then
    tmp=$($apt_sudo mktemp -d "$dir/.download.XXXXXX")
    # apt's chatter goes to stderr: the path is this function's answer.
    apt_download "$tmp" "$package" >&2
    deb=$(find "$tmp" -maxdepth 1 -name "$glob" | sort | head -n1)
    if [ -z "$deb" ] || ! dpkg-deb --info "$deb" >/dev/null 2>&1; then
      $apt_sudo rm -rf "$tmp"
      echo "cache: downloading $package gave no readable package matching $glob" >&2
      return 1
    fi
    $apt_sudo mv "$deb" "$dir/"
    $apt_sudo rm -rf "$tmp"
    deb="$dir/$(basename "$deb")"
  fi
  echo "$deb"
}

# cache_unpack DEST DEB...: unpacks the packages into a new folder beside
# DEST and puts it in place of DEST with DEST/.complete in it. Whatever DEST
# held before (a folder of an older layout, or one left half-made by a run
# that was killed before its rename) is replaced. Call it under the lock.
cache_unpack() {
  local dest=$1 tmp deb
  shift
  tmp=$($apt_sudo mktemp -d "$dest.new.XXXXXX")
  for deb in "$@"; do
    $apt_sudo dpkg-deb -x "$deb" "$tmp"
  done
  $apt_sudo chmod 755 "$tmp"
  $apt_sudo touch "$tmp/.complete"
  $apt_sudo rm -rf "$dest"
  $apt_sudo mv "$tmp" "$dest"
}

# cache_remove_leftovers DIR: removes the temporary folders that killed runs
# left in DIR. Call it under the lock, when no other maker can be at work.
cache_remove_leftovers() {
  $apt_sudo find "$1" -maxdepth 1 \( -name '*.new.*' -o -name '.download.*' \) -exec rm -rf {} + 2>/dev/null || true
}
