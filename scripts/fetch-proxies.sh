#!/usr/bin/env bash
# Makes the proxies the tests connect through runnable without installing
# them: microsocks (SOCKS5 with a login), Dante's danted (SOCKS4A),
# tinyproxy (HTTP CONNECT) and proftpd with mod_proxy (an FTP proxy that
# takes "USER user@host"). Like scripts/fetch-ftp-servers.sh: the .debs are only
# unpacked into a cache folder outside the work tree, under a lock, and a
# folder appears under its name only when it is complete.
set -euo pipefail

cache="${KESTREL_CACHE:-/var/cache/kestrel}/proxies"

. "$(dirname "$0")/lib/apt.sh"
. "$(dirname "$0")/lib/cache.sh"
sudo=$apt_sudo

cache_lock "$cache/.lock"
$sudo mkdir -p "$cache/debs"
cache_remove_leftovers "$cache"
cache_remove_leftovers "$cache/debs"

# mod_proxy.so (and mod_tls.so, for TLS to the proxy) must sit beside the
# proftpd they were built for.
declare -A folder_packages=(
  [microsocks]="microsocks"
  [dante]="dante-server"
  [tinyproxy]="tinyproxy-bin"
  [proftpd-proxy]="proftpd-core proftpd-mod-crypto proftpd-mod-proxy"
)
for folder in microsocks dante tinyproxy proftpd-proxy; do
  [ -e "$cache/$folder/.complete" ] && continue
  debs=()
  for pkg in ${folder_packages[$folder]}; do
    debs+=("$(cache_fetch_deb "$cache/debs" "$pkg" "${pkg}_*.deb")")
  done
  cache_unpack "$cache/$folder" "${debs[@]}"
done

# proftpd's and danted's other runtime libraries come with
# scripts/fetch-ftp-servers.sh; mod_proxy adds these.
apt_install_missing libsodium23 libsqlite3-0 libwrap0 libpam0g libcrypt1

check() {
  [ -x "$1" ] || { echo "fetch-proxies: missing $1" >&2; exit 1; }
}
check "$cache/microsocks/usr/bin/microsocks"
check "$cache/dante/usr/sbin/danted"
check "$cache/tinyproxy/usr/bin/tinyproxy"
check "$cache/proftpd-proxy/usr/sbin/proftpd"
for module in mod_proxy.so mod_tls.so; do
  [ -e "$cache/proftpd-proxy/usr/lib/proftpd/$module" ] || { echo "fetch-proxies: missing $module" >&2; exit 1; }
done

echo "microsocks: $cache/microsocks/usr/bin/microsocks"
echo "danted:     $cache/dante/usr/sbin/danted"
echo "tinyproxy:  $cache/tinyproxy/usr/bin/tinyproxy"
echo "FTP proxy:  $cache/proftpd-proxy/usr/sbin/proftpd (mod_proxy in $cache/proftpd-proxy/usr/lib/proftpd)"
