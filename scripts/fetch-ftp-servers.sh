#!/usr/bin/env bash
# Makes vsftpd, proftpd (with mod_tls) and pure-ftpd runnable for the tests
# without installing them: the three conflict as packages (each provides
# ftp-server), so their .debs are only unpacked into a cache folder outside
# the work tree. Their runtime libraries are installed normally, and the
# system user that vsftpd's PAM login needs is created. Safe to run again:
# every step is skipped when its result is already there.
set -euo pipefail

cache="${KESTREL_CACHE:-/var/cache/kestrel}/ftp-servers"
test_user=kestreltest
test_password='Kestrel-Test-Pw-1'

. "$(dirname "$0")/lib/apt.sh"
sudo=$apt_sudo

# Folder that each package is unpacked into; packages that must see each
# other's files (proftpd's modules) share one folder.
declare -A unpack_dir=(
  [vsftpd]=vsftpd
  [proftpd-core]=proftpd
  [proftpd-mod-crypto]=proftpd
  [pure-ftpd]=pure-ftpd
  [pure-ftpd-common]=pure-ftpd
)
packages=(vsftpd proftpd-core proftpd-mod-crypto pure-ftpd pure-ftpd-common)

$sudo mkdir -p "$cache/debs"
for pkg in "${packages[@]}"; do
  dest="$cache/${unpack_dir[$pkg]}"
  marker="$dest/.unpacked-$pkg"
  [ -e "$marker" ] && continue
  deb=$(find "$cache/debs" -maxdepth 1 -name "${pkg}_*.deb" 2>/dev/null | sort | head -n1 || true)
  if [ -z "$deb" ]; then
    apt_download "$cache/debs" "$pkg"
    deb=$(find "$cache/debs" -maxdepth 1 -name "${pkg}_*.deb" | sort | head -n1)
  fi
  $sudo mkdir -p "$dest"
  $sudo dpkg-deb -x "$deb" "$dest"
  $sudo touch "$marker"
done

runtime_packages=(
  libwrap0 libcap2 libpam0g libpam-modules libssl3 libacl1 libcrypt1
  libhiredis0.14 libidn2-0 libmemcached11 libmemcachedutil2 libncursesw6
  libpcre2-8-0 libpcre2-posix3 libsodium23 zlib1g
  openssl curl iproute2 passwd
)
apt_install_missing "${runtime_packages[@]}"

# vsftpd logs users in through PAM, so it needs a real account. Home "/"
# always exists; the served folder comes from each server's own config.
if ! id -u "$test_user" >/dev/null 2>&1; then
  $sudo useradd --no-create-home --home-dir / --shell /bin/sh "$test_user"
  echo "$test_user:$test_password" | $sudo chpasswd
fi

check() {
  [ -x "$1" ] || { echo "fetch-ftp-servers: missing $1" >&2; exit 1; }
}
check "$cache/vsftpd/usr/sbin/vsftpd"
check "$cache/proftpd/usr/sbin/proftpd"
[ -e "$cache/proftpd/usr/lib/proftpd/mod_tls.so" ] || { echo "fetch-ftp-servers: missing mod_tls.so" >&2; exit 1; }
check "$cache/pure-ftpd/usr/sbin/pure-ftpd"
check "$cache/pure-ftpd/usr/bin/pure-pw"

echo "vsftpd:    $cache/vsftpd/usr/sbin/vsftpd"
echo "proftpd:   $cache/proftpd/usr/sbin/proftpd (modules in $cache/proftpd/usr/lib/proftpd)"
echo "pure-ftpd: $cache/pure-ftpd/usr/sbin/pure-ftpd, $cache/pure-ftpd/usr/bin/pure-pw"
echo "test user: $test_user (uid $(id -u "$test_user"), gid $(id -g "$test_user"))"
