#!/usr/bin/env bash
# make bench: Kestrel (through the plugin's exports) against curl and lftp on
# one local vsftpd, plain and "AUTH TLS SECURE", and on a plain proftpd for
# the listing with MLSD beside the same listing with LIST, in one run with
# the clients' runs alternating. Prints one table and writes it to bench/results/.
#
#   bash bench/run.sh [BUILD_DIR]
#   BENCH_QUICK=1   small sizes and one run each, to check that it works
#   BENCH_RUNS=N    runs per client and row (default: 7 for the plain 1 GiB
#                   rows, 9 for the TLS ones and the small files, 25 for the
#                   listing: where the server's own spread is large against
#                   the run, a median of few runs is mostly luck)
#   BENCH_ONLY="dl-plain ul-tls ..."  only these rows (names below)
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$repo" && mkdir -p "${1:-build}" && cd "${1:-build}" && pwd)
quick=${BENCH_QUICK:-0}
if [ "$quick" = 1 ]; then
  big_mib=32; list_n=5000; small_n=50
else
  big_mib=1024; list_n=100000; small_n=1000
fi
runs_of() {  # runs_of ROW: how many counted runs each client gets in that row
  if [ -n "${BENCH_RUNS:-}" ]; then echo "$BENCH_RUNS"; return; fi
  if [ "$quick" = 1 ]; then echo 1; return; fi
  case $1 in
    list | mlsd | list-proftpd) echo 25 ;;
    many | *-tls) echo 9 ;;
    *) echo 7 ;;
  esac
}
only=${BENCH_ONLY:-}
user=kestreltest
password='Kestrel-Test-Pw-1'  # the fixtures' throwaway account, loopback only

[ "$(id -u)" -eq 0 ] || { echo "bench: vsftpd needs root (chroot, PAM); run make bench as root" >&2; exit 1; }

# --- tools, servers, programs -------------------------------------------------
bash "$repo/scripts/install-deps.sh" time curl lftp openssl iproute2 procps
bash "$repo/scripts/fetch-ftp-servers.sh" >/dev/null
build_log=$(mktemp)
if ! { cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
  cmake --build "$build" -j"$(nproc)" --target kestrel_plugin kestrel_bench_host kestrel_parse_bench \
    kestrel_loopback_copy; } >"$build_log" 2>&1; then
  cat "$build_log" >&2
  rm -f "$build_log"
  echo "bench: the build failed" >&2
  exit 1
fi
rm -f "$build_log"
plugin="$build/kestrel.wfx"
bench_host="$build/bench/kestrel_bench_host"

. "$repo/bench/server.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/kestrel-bench.XXXXXX")
chmod 755 "$work"  # the server reaches its root as the test user
cleanup() {
  bench_stop_vsftpd plain "$work" || true
  bench_stop_vsftpd tls "$work" || true
  bench_stop_proftpd mlsd "$work" || true
  bench_stop_proftpd proftpd-list "$work" || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# --- the served files -----------------------------------------------------------
root="$work/root"
client="$work/client"
mkdir -p "$root/up" "$root/list" "$root/small" "$client/out" "$client/small" "$work/profile" "$work/global"
echo "bench: writing the served files ($big_mib MiB file, $list_n-entry folder, $small_n small files)"
head -c $((big_mib * 1024 * 1024)) /dev/urandom >"$root/big.bin"
cp "$root/big.bin" "$client/up.bin"
# Like a real folder: sizes and dates vary (sparse files, so no disk space),
# and most dates are older than six months, which the server lists with a
# year instead of a time of day.
perl -e '
  srand(8);
  my ($dir, $n) = @ARGV;
  my $now = time;
  for my $i (1 .. $n) {
    my $name = sprintf("%s/entry-%06d.%s", $dir, $i, (qw(txt jpg tar.gz c h pdf))[$i % 6]);
    open(my $f, ">", $name) or die "$name: $!";
    truncate($f, int(rand(50_000_000))) if $i % 4;
    close($f);
    my $t = $now - int(rand(3 * 365 * 86400));
    utime($t, $t, $name) or die "$name: $!";
  }' "$root/list" "$list_n"
head -c 4096 /dev/urandom >"$work/4k"
for i in $(seq -f "%04g" 1 "$small_n"); do cp "$work/4k" "$root/small/f$i.dat"; done
chown -R "$user:$user" "$root"

bench_make_certificate "$work"
# A port found free can be taken by someone else before vsftpd binds it (the
# test suites start servers too): a few tries, each on a new port.
start_server() {  # start_server NAME TLS AVOID_PORT; prints the port
  local port
  for _ in 1 2 3 4 5; do
    port=$(bench_free_port)
    if [ -n "$3" ] && [ "$port" -ge "$3" ] && [ "$port" -le $(($3 + 40)) ]; then continue; fi
    if bench_start_vsftpd "$1" "$port" "$root" "$2" "$work" 2>>"$work/start.err"; then echo "$port"; return 0; fi
  done
  cat "$work/start.err" >&2
  return 1
}
plain_port=$(start_server plain 0 "")
tls_port=$(start_server tls 1 "$plain_port")
# Two proftpd on the same folder: one offers MLST (clients list with MLSD),
# one keeps it to itself (clients list with LIST), so the two rows differ in
# the listing command alone.
start_proftpd() {  # start_proftpd NAME FACTS; prints the port
  local port
  for _ in 1 2 3 4 5; do
    port=$(bench_free_port)
    if [ "$port" -ge "$plain_port" ] && [ "$port" -le $((tls_port + 40)) ]; then continue; fi
    if [ -n "${mlsd_port:-}" ] && [ "$port" -ge "$mlsd_port" ] && [ "$port" -le $((mlsd_port + 40)) ]; then continue; fi
    if bench_start_proftpd "$1" "$port" "$root" "$2" "$work" "$user" "$password" 2>>"$work/start.err"; then
      echo "$port"
      return 0
    fi
  done
  cat "$work/start.err" >&2
  return 1
}
mlsd_port=$(start_proftpd mlsd 1)
proftpd_list_port=$(start_proftpd proftpd-list 0)

cat >"$work/profile/kestrel_connections.xml" <<EOF
<?xml version="1.0" ?>
<connections>
  <connection session="plain" host="127.0.0.1" port="$plain_port" username="$user" password="$password" type="PLAIN" global="false" />
  <connection session="tls" host="127.0.0.1" port="$tls_port" username="$user" password="$password" type="AUTH TLS SECURE" global="false" />
  <connection session="mlsd" host="127.0.0.1" port="$mlsd_port" username="$user" password="$password" type="PLAIN" global="false" />
  <connection session="proftpd-list" host="127.0.0.1" port="$proftpd_list_port" username="$user" password="$password" type="PLAIN" global="false" />
</connections>
EOF
export USERPROFILE="$work/profile" TOTALCMD="$work/global"
unset DISPLAY WAYLAND_DISPLAY  # the certificate question goes to the bench host

# --- the clients' commands ------------------------------------------------------
# cmd_<client> ROW: the command line of that client for that row.
url() { echo "ftp://$user:$password@127.0.0.1:$1"; }
lftp_open() {
  local port=$1 tls=$2 settings="set cmd:fail-exit yes; set net:max-retries 1; set xfer:clobber on;"
  if [ "$tls" = 1 ]; then
    settings+=" set ftp:ssl-force yes; set ftp:ssl-protect-data yes; set ssl:verify-certificate no;"
  else
    settings+=" set ftp:ssl-allow no;"
  fi
  echo "$settings open -u $user,$password ftp://127.0.0.1:$port;"
}
port_of() { [ "$1" = tls ] && echo "$tls_port" || echo "$plain_port"; }
curl_tls() { if [ "$1" = tls ]; then echo "--ssl-reqd -k"; fi; }
tls_flag() { [ "$1" = tls ] && echo 1 || echo 0; }

cmd_kestrel() {
  case $1 in
    dl-*) echo "$bench_host $plugin get /${1#dl-}/big.bin $client/out/kestrel.bin" ;;
    ul-*) echo "$bench_host $plugin put $client/up.bin /${1#ul-}/up/kestrel.bin" ;;
    list) echo "$bench_host $plugin list /plain/list" ;;
    mlsd) echo "$bench_host $plugin list /mlsd/list" ;;
    list-proftpd) echo "$bench_host $plugin list /proftpd-list/list" ;;
    many) echo "$bench_host $plugin many /plain/small $client/small" ;;
  esac
}
cmd_curl() {
  local sec=${1#*-}
  case $1 in
    dl-*) echo "curl -sS --fail $(curl_tls "$sec") -o $client/out/curl.bin $(url "$(port_of "$sec")")/big.bin" ;;
    ul-*) echo "curl -sS --fail $(curl_tls "$sec") -T $client/up.bin $(url "$(port_of "$sec")")/up/curl.bin" ;;
    list) echo "curl -sS --fail -o /dev/null $(url "$plain_port")/list/" ;;
    # -X names the listing command curl sends in place of LIST.
    mlsd) echo "curl -sS --fail -X MLSD -o /dev/null $(url "$mlsd_port")/list/" ;;
    list-proftpd) echo "curl -sS --fail -o /dev/null $(url "$proftpd_list_port")/list/" ;;
    many) echo "curl -sS --fail -o $client/small/#1.dat $(url "$plain_port")/small/f[0001-$(printf %04d "$small_n")].dat" ;;
  esac
}
cmd_lftp() {
  local sec=${1#*-}
  case $1 in
    dl-*) echo "lftp -c \"$(lftp_open "$(port_of "$sec")" "$(tls_flag "$sec")") get big.bin -o $client/out/lftp.bin\"" ;;
    ul-*) echo "lftp -c \"$(lftp_open "$(port_of "$sec")" "$(tls_flag "$sec")") put $client/up.bin -o up/lftp.bin\"" ;;
    list) echo "lftp -c \"$(lftp_open "$plain_port" 0) cls -1 list/ >/dev/null\"" ;;
    # cls lists with MLSD where FEAT offers MLST (ftp:use-mlsd), else LIST.
    mlsd) echo "lftp -c \"set ftp:use-mlsd yes; $(lftp_open "$mlsd_port" 0) cls -1 list/ >/dev/null\"" ;;
    list-proftpd) echo "lftp -c \"$(lftp_open "$proftpd_list_port" 0) cls -1 list/ >/dev/null\"" ;;
    many) echo "lftp -c \"$(lftp_open "$plain_port" 0) mget -O $client/small small/*\"" ;;
  esac
}

# Undoes what a run left behind, outside the timed part.
reset_row() {
  rm -f "$client/out/"*.bin "$root/up/"*.bin
  find "$client/small" -type f -delete
}

# --- measuring -----------------------------------------------------------------
raw="$work/raw.tsv"  # row client run wall_s user_s sys_s maxrss_kib
: >"$raw"
clients=(kestrel curl lftp)
rows=(dl-plain ul-plain dl-tls ul-tls list mlsd list-proftpd many)
[ -n "$only" ] && read -r -a rows <<<"$only"

measure() {  # measure ROW CLIENT RUN
  local row=$1 who=$2 n=$3 cmd tfile="$work/time.out" t0 t1
  cmd=$("cmd_$who" "$row")
  reset_row
  sync
  t0=$(date +%s%N)
  if ! /usr/bin/time -f '%U %S %M' -o "$tfile" bash -c "exec $cmd" >"$work/run.out" 2>"$work/run.err"; then
    echo "bench: $who $row failed:" >&2
    cat "$work/run.err" >&2
    echo -e "$row\t$who\t$n\tFAIL\t0\t0\t0" >>"$raw"
    return 0
  fi
  t1=$(date +%s%N)
  read -r u s m <"$tfile"
  echo -e "$row\t$who\t$n\t$(awk -v a="$t0" -v b="$t1" 'BEGIN{printf "%.4f", (b-a)/1e9}')\t$u\t$s\t$m" >>"$raw"
}

# The two proftpd rows mean something only if Kestrel chose as expected:
# checked once, outside the timed runs.
listing_command_of() {  # listing_command_of CONNECTION: the command Kestrel listed with
  KESTREL_BENCH_VERBOSE=1 "$bench_host" "$plugin" list "/$1/list" 2>&1 >/dev/null |
    awk '/^plugin: (MLSD|LIST)$/ {print $2; exit}'
}
for row in "${rows[@]}"; do
  case $row in
    mlsd) want=MLSD connection=mlsd ;;
    list-proftpd) want=LIST connection=proftpd-list ;;
    *) continue ;;
  esac
  got=$(listing_command_of "$connection")
  [ "$got" = "$want" ] || { echo "bench: Kestrel listed /$connection with '${got:-nothing}', not $want" >&2; exit 1; }
done

cat "$root/big.bin" "$client/up.bin" >/dev/null  # both in the page cache
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
for row in "${rows[@]}"; do
  echo "bench: $row"
  for who in "${clients[@]}"; do measure "$row" "$who" 0; done  # warm-up, not counted
  for n in $(seq 1 "$(runs_of "$row")"); do
    # The order turns each round so that no client always follows the same one.
    for k in 0 1 2; do
      measure "$row" "${clients[$(((n + k) % 3))]}" "$n"
    done
  done
done

load_after=$(cut -d' ' -f1-3 /proc/loadavg)

# --- the parser alone and the two ceilings ------------------------------------
parse_line=""
if [ -z "$only" ] || [[ " $only " == *" parse "* ]]; then
  curl -sS --fail -o "$work/listing.txt" "$(url "$plain_port")/list/"
  parse_line=$("$build/bench/kestrel_parse_bench" "$work/listing.txt" "$([ "$quick" = 1 ] && echo 0.3 || echo 3)")
fi
loopback=$("$build/bench/kestrel_loopback_copy" "$([ "$quick" = 1 ] && echo 512 || echo 4096)")
aes=$(openssl speed -elapsed -seconds "$([ "$quick" = 1 ] && echo 1 || echo 3)" -bytes 16384 -evp aes-256-gcm 2>/dev/null |
  awk '/^AES-256-GCM|^aes-256-gcm/ {v=$NF; sub(/k$/,"",v); printf "%.0f MiB/s", v*1000/1048576}')

# --- the table -----------------------------------------------------------------
cores=$(nproc)
stamp=$(date -u +%Y%m%dT%H%M%SZ)
mkdir -p "$repo/bench/results"
suffix=""
[ "$quick" = 1 ] && suffix="-quick"
out="$repo/bench/results/bench-${cores}cores-$stamp$suffix.md"
{
  echo "# Kestrel bench, $(date -u '+%Y-%m-%d %H:%M UTC'), $cores cores, $(uname -r)"
  echo
  echo "vsftpd $("$(bench_vsftpd_binary)" -v 0>&1 | awk '{print $3}') and $("$(bench_proftpd_binary)" -v 2>&1 | awk '{print $1, $3}') on 127.0.0.1; $(curl --version | head -1 | awk '{print $1, $2}'), lftp $(lftp --version | head -1 | awk '{print $4}'); median of each row's runs (column Runs), clients alternating; big file $big_mib MiB, listing $list_n entries, $small_n files of 4 KiB. Load average (1, 5, 15 min) $load_before before the runs, $load_after after: other work on the machine shows in the servers' times."
  echo
  awk -v big="$big_mib" -v listn="$list_n" -v smalln="$small_n" -F'\t' -f "$repo/bench/table.awk" "$raw"
  echo
  [ -n "$parse_line" ] && echo "Parser alone (kestrel_parse_bench, $list_n-line vsftpd listing): $parse_line"
  echo
  echo "Ceilings: loopback TCP copy (kestrel_loopback_copy) $loopback; AES-256-GCM on one core (openssl speed, 16 KiB blocks) $aes."
} | tee "$out"
cp "$raw" "${out%.md}.tsv"
echo
echo "bench: written to ${out#"$repo/"}"
