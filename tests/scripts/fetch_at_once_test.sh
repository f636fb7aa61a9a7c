#!/usr/bin/env bash
# The FTP servers' fetch script, run six times at once against one empty
# cache: every run must succeed and report the same servers, and each
# server's folder must hold exactly what its packages hold. Then the cache is
# left as a run killed half way would leave it, and one more run must mend it.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/kestrel-fetch-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
cache=$work/cache
mkdir -p "$cache"
fail() { echo "FAILED: $*" >&2; exit 1; }

runs=6
pids=()
for i in $(seq "$runs"); do
  KESTREL_CACHE=$cache bash "$top/scripts/fetch-ftp-servers.sh" >"$work/out.$i" 2>"$work/err.$i" &
  pids+=($!)
done
for i in $(seq "$runs"); do
  wait "${pids[$((i - 1))]}" || { cat "$work/err.$i" >&2; fail "run $i of $runs exited with $?"; }
done
for i in $(seq 2 "$runs"); do
  cmp -s "$work/out.1" "$work/out.$i" || { diff "$work/out.1" "$work/out.$i" >&2; fail "run $i reported other servers than run 1"; }
done
grep -q "^vsftpd: *$cache/ftp-servers/vsftpd/usr/sbin/vsftpd$" "$work/out.1" || { cat "$work/out.1" >&2; fail "no vsftpd in the report"; }

servers=$cache/ftp-servers
# A folder is whole when it holds its .complete mark and exactly the files of
# its packages, unpacked afresh here.
declare -A folder_packages=([vsftpd]="vsftpd" [proftpd]="proftpd-core proftpd-mod-crypto"
  [pure-ftpd]="pure-ftpd pure-ftpd-common")
check_whole() {
  local folder=$1 expected=$work/expected-$1 pkg deb
  [ -e "$servers/$folder/.complete" ] || fail "$folder has no .complete mark"
  rm -rf "$expected"
  mkdir -p "$expected"
  for pkg in ${folder_packages[$folder]}; do
    deb=$(find "$servers/debs" -maxdepth 1 -name "${pkg}_*.deb")
    if [ -z "$deb" ] || [ "$(wc -l <<<"$deb")" -ne 1 ]; then fail "not exactly one package file for $pkg: $deb"; fi
    dpkg-deb -x "$deb" "$expected"
  done
  diff -r --no-dereference -x .complete "$expected" "$servers/$folder" >&2 || fail "$folder differs from its packages"
}
for folder in vsftpd proftpd pure-ftpd; do check_whole "$folder"; done
leftovers=$(find "$servers" "$servers/debs" -maxdepth 1 \( -name '*.new.*' -o -name '.download.*' \))
[ -z "$leftovers" ] || fail "temporary files left behind: $leftovers"
echo "six runs at once: all succeeded with the same servers"

# A run killed half way: vsftpd's folder lost its mark and half its binary,
# an unpack and a download never finished.
rm "$servers/vsftpd/.complete"
truncate -s 1000 "$servers/vsftpd/usr/sbin/vsftpd"
mkdir -p "$servers/proftpd.new.killed/usr" "$servers/debs/.download.killed"
head -c 1000 "$(find "$servers/debs" -maxdepth 1 -name 'vsftpd_*.deb')" >"$servers/debs/.download.killed/vsftpd_0_amd64.deb"
KESTREL_CACHE=$cache bash "$top/scripts/fetch-ftp-servers.sh" >"$work/out.again" 2>"$work/err.again" ||
  { cat "$work/err.again" >&2; fail "the run after a killed one failed"; }
cmp -s "$work/out.1" "$work/out.again" || fail "the run after a killed one reported other servers"
check_whole vsftpd
if [ -e "$servers/proftpd.new.killed" ] || [ -e "$servers/debs/.download.killed" ]; then
  fail "the killed run's temporary files are still there"
fi
echo "a run after a killed one mended the cache"
