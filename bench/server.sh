# shellcheck shell=bash
# Sourced by bench/run.sh: the bench's vsftpd servers on 127.0.0.1, started
# with scripts/lib/vsftpd-server.sh like the demo's and Double Commander's,
# serving a folder of the bench's temp dir as the test user, plain or with
# TLS required, with nothing logged (logging would show in the times). Needs
# root (vsftpd logs users in through PAM and chroots).

# shellcheck source=scripts/lib/vsftpd-server.sh
. "$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/scripts/lib/vsftpd-server.sh"
# Enough passive ports for the bench's parallel clients.
vsftpd_pasv_count=40

bench_vsftpd_binary() { echo "$vsftpd_binary"; }

# A TCP port on 127.0.0.1 that nothing listens on, with its passive ports.
bench_free_port() { vsftpd_pick_ports 20000 30000; }

# bench_make_certificate DIR: a self-signed key and certificate for 127.0.0.1.
bench_make_certificate() {
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=127.0.0.1" \
    -keyout "$1/server.key" -out "$1/server.crt" >/dev/null 2>&1
}

# bench_start_vsftpd NAME PORT ROOT TLS(0|1) WORKDIR: starts one server in the
# background and waits until it accepts connections. Its state (pid, output,
# configuration) goes to WORKDIR/NAME/.
bench_start_vsftpd() {
  local name=$1 port=$2 root=$3 tls=$4 work=$5
  local state="$work/$name" cert="" key="" extra=()
  mkdir -p "$state/empty"
  if [ "$tls" = 1 ]; then
    cert="$work/server.crt"
    key="$work/server.key"
    extra=(ssl_tlsv1=YES ssl_sslv2=NO ssl_sslv3=NO ssl_ciphers=HIGH require_ssl_reuse=YES)
  fi
  vsftpd_write_config "$state/vsftpd.conf" "$port" "$root" "$state/empty" "$cert" "$key" "" \
    pam_service_name=other connect_from_port_20=NO syslog_enable=NO "${extra[@]}"
  chmod 600 "$state/vsftpd.conf"
  vsftpd_launch "$state" "$state/vsftpd.conf" "$port" 200
}

# bench_stop_vsftpd NAME WORKDIR: stops that server and its session processes.
bench_stop_vsftpd() { vsftpd_stop "$2/$1"; }

bench_proftpd_binary() { echo "${KESTREL_CACHE:-/var/cache/kestrel}/ftp-servers/proftpd/usr/sbin/proftpd"; }

# bench_start_proftpd NAME PORT ROOT FACTS(0|1) WORKDIR USER PASSWORD: a plain
# proftpd in the background, waited for as vsftpd is. With FACTS 0 it keeps
# MLST out of its FEAT answer, so clients list it with LIST.
bench_start_proftpd() {
  local name=$1 port=$2 root=$3 facts=$4 work=$5 user=$6 password=$7
  local conf="$work/$name.conf" uid gid
  uid=$(id -u "$user")
  gid=$(id -g "$user")
  echo "$user:$(openssl passwd -6 "$password"):$uid:$gid::$root:/bin/sh" >"$work/$name.passwd"
  echo "$user:x:$gid:" >"$work/$name.group"
  chmod 600 "$work/$name.passwd" "$work/$name.group"
  {
    echo "ServerName \"Kestrel bench proftpd\""
    echo "ServerType standalone"
    echo "DefaultServer on"
    echo "Port $port"
    echo "DefaultAddress 127.0.0.1"
    echo "SocketBindTight on"
    echo "UseIPv6 off"
    echo "PassivePorts $((port + 1)) $((port + 40))"
    echo "PidFile $work/$name.proftpd.pid"
    echo "ScoreboardFile $work/$name.scoreboard"
    echo "SystemLog $work/$name.log"
    echo "TransferLog none"
    echo "WtmpLog off"
    echo "DelayEngine off"
    echo "UseReverseDNS off"
    echo "AuthOrder mod_auth_file.c"
    echo "AuthUserFile $work/$name.passwd"
    echo "AuthGroupFile $work/$name.group"
    echo "RequireValidShell off"
    echo "DefaultRoot ~"
    echo "MaxInstances 50"
    [ "$facts" = 1 ] || echo "FactsAdvertise off"
  } >"$conf"
  chmod 600 "$conf"
  "$(bench_proftpd_binary)" -n -c "$conf" >"$work/$name.out" 2>&1 &
  echo $! >"$work/$name.pid"
  for _ in $(seq 1 400); do
    if ss -Hltn "sport = :$port" 2>/dev/null | grep -q .; then return 0; fi
    kill -0 "$(cat "$work/$name.pid")" 2>/dev/null || break
    sleep 0.05
  done
  echo "bench: proftpd ($name) did not start:" >&2
  cat "$work/$name.out" >&2
  return 1
}

# bench_stop_proftpd NAME WORKDIR: as for vsftpd (its sessions are its
# children too).
# bench_stop_proftpd NAME WORKDIR: the proftpd of bench_start_proftpd.
bench_stop_proftpd() {
  local pidfile="$2/$1.pid" pid
  [ -e "$pidfile" ] || return 0
  pid=$(cat "$pidfile")
  # proftpd forks one process per session; they are its children.
  pkill -TERM -P "$pid" 2>/dev/null || true
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  rm -f "$pidfile"
}
