#!/usr/bin/env bash
# Makes vsftpd, proftpd (with mod_tls) and pure-ftpd runnable for the tests
# without installing them: the three conflict as packages (each provides
# ftp-server), so their .debs are only unpacked into a cache folder outside
# the work tree. Their runtime libraries are installed normally, and the
# system user that vsftpd's PAM login needs is created. Safe to run again,
# and to run several times at once: the runs take turns on a lock in the
# cache, and a folder appears under its name only when it is complete.
set -euo pipefail

cache="${KESTREL_CACHE:-/var/cache/kestrel}/ftp-servers"
test_user=kestreltest
test_password='Kestrel-Test-Pw-1'

. "$(dirname "$0")/lib/apt.sh"
. "$(dirname "$0")/lib/cache.sh"
sudo=$apt_sudo

cache_lock "$cache/.lock"
$sudo mkdir -p "$cache/debs"
cache_remove_leftovers "$cache"
cache_remove_leftovers "$cache/debs"

# The packages of each folder; packages that must see each other's files
# (proftpd's modules) share one folder.
declare -A folder_packages=(
  [vsftpd]="vsftpd"
  [proftpd]="proftpd-core proftpd-mod-crypto"
  [pure-ftpd]="pure-ftpd pure-ftpd-common"
)
for folder in vsftpd proftpd pure-ftpd; do
  [ -e "$cache/$folder/.complete" ] && continue
  debs=()
  for pkg in ${folder_packages[$folder]}; do
    debs+=("$(cache_fetch_deb "$cache/debs" "$pkg" "${pkg}_*.deb")")
  done
  cache_unpack "$cache/$folder" "${debs[@]}"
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
# The account is the machine's, not the cache's: runs on other caches take
# the same machine-wide lock, so none of them sees the account before its
# password is set.
make_test_user() {
  id -u "$test_user" >/dev/null 2>&1 && return 0
  $sudo useradd --no-create-home --home-dir / --shell /bin/sh "$test_user"
  echo "$test_user:$test_password" | $sudo chpasswd
}
user_lock_dir=/run/lock
[ -d "$user_lock_dir" ] && [ -w "$user_lock_dir" ] || user_lock_dir=/tmp
(
  cache_lock "$user_lock_dir/kestrel-test-user.lock"
  make_test_user
)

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
