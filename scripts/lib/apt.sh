# shellcheck shell=bash
# Sourced by the scripts that fetch Debian packages for the tests and demos
# (scripts/fetch-ftp-servers.sh, scripts/doublecmd/install-host.sh): apt-get
# as root (through sudo when not root), the package list refreshed at most
# once per run and only when a download or install fails without it.

apt_sudo=""
[ "$(id -u)" -eq 0 ] || apt_sudo="sudo"
apt_opts=(-o DPkg::Lock::Timeout=600 -q)
export DEBIAN_FRONTEND=noninteractive

apt_updated=0
apt_update_once() {
  if [ "$apt_updated" -eq 0 ]; then
    $apt_sudo apt-get "${apt_opts[@]}" update
    apt_updated=1
  fi
}

# apt_download DIR PACKAGE: downloads the .deb that PACKAGE ("pkg" or
# "pkg=version") names into DIR, which must exist.
apt_download() {
  local dir=$1 package=$2
  # apt-get download fails on an empty or stale package list; update then.
  if ! (cd "$dir" && $apt_sudo apt-get "${apt_opts[@]}" download "$package"); then
    apt_update_once
    (cd "$dir" && $apt_sudo apt-get "${apt_opts[@]}" download "$package")
  fi
}

# apt_install_missing PKG...: installs those of the packages that are not
# installed yet, without their recommendations.
apt_install_missing() {
  local missing=() p
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$p")
    fi
  done
  [ "${#missing[@]}" -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  if ! $apt_sudo apt-get "${apt_opts[@]}" install -y --no-install-recommends "${missing[@]}"; then
    apt_update_once
    $apt_sudo apt-get "${apt_opts[@]}" install -y --no-install-recommends "${missing[@]}"
  fi
}
