#!/usr/bin/env bash
# A local vsftpd that serves a small sample tree over "AUTH TLS SECURE" (TLS
# required on the control and the data connections) on 127.0.0.1, for the
# Double Commander demo and the real-host test. Everything it uses lives in
# STATE_DIR; the server binary comes from the unpacked package that
# scripts/fetch-ftp-servers.sh leaves in the cache (run here when missing).
#
#   ftps-server.sh start STATE_DIR   starts it; prints "port user password"
#   ftps-server.sh stop STATE_DIR    stops it (SIGTERM to its process group)
#
# STATE_DIR/root is the served folder ("/" for the client), owned by the
# test user so that the server can change it. Must run as root: vsftpd
# switches to the test user for each session.
set -euo pipefail

top=$(cd "$(dirname "$0")/../.." && pwd)
cache="${KESTREL_CACHE:-/var/cache/kestrel}/ftp-servers"
vsftpd="$cache/vsftpd/usr/sbin/vsftpd"
user=kestreltest
password='Kestrel-Test-Pw-1'

usage() { echo "usage: $0 start|stop STATE_DIR" >&2; exit 2; }
[ $# -eq 2 ] || usage
action=$1
state=$2

port_in_use() {
  ss -Hltn "sport = :$1" 2>/dev/null | grep -q .
}

# A control port and a block of passive ports, all free right now.
pick_ports() {
  local base tries=0
  while [ $tries -lt 200 ]; do
    base=$(( 20000 + (RANDOM * 32768 + RANDOM) % 40000 ))
    local ok=1 p
    for p in $(seq "$base" $((base + 10))); do
      if port_in_use "$p"; then ok=0; break; fi
    done
    if [ $ok -eq 1 ]; then echo "$base"; return 0; fi
    tries=$((tries + 1))
  done
  echo "ftps-server: no free port block found" >&2
  return 1
}

# The tree the demo shows and the host test works on: plain and executable
# files, a private one, an old one (listed with its year), binary data, and
# entries to rename and delete.
make_sample_tree() {
  local root=$1
  mkdir -p "$root/docs" "$root/trash/inner"
  printf 'Kestrel sample server.\nThis file is served over FTPS.\n' >"$root/readme.txt"
  printf 'Line one\nLine two\n' >"$root/docs/guide.txt"
  # Bytes of every value, so a transfer that changes line ends or stops
  # early shows in a byte-for-byte comparison.
  head -c 300000 /dev/urandom >"$root/sample.bin"
  printf '#!/bin/sh\necho hello\n' >"$root/run.sh"
  chmod 755 "$root/run.sh"
  printf 'private\n' >"$root/private.txt"
  chmod 640 "$root/private.txt"
  printf 'old\n' >"$root/old.txt"
  touch -d '2019-03-04 12:00 UTC' "$root/old.txt"
  printf 'rename me\n' >"$root/rename-me.txt"
  printf 'to be deleted\n' >"$root/trash/inner/file.txt"
  printf 'delete me\n' >"$root/delete-me.txt"
  chown -R "$user:$user" "$root"
}

start() {
  if [ ! -x "$vsftpd" ] || ! id -u "$user" >/dev/null 2>&1; then
    bash "$top/scripts/fetch-ftp-servers.sh" >&2
  fi
  mkdir -p "$state"
  state=$(cd "$state" && pwd)
  local root="$state/root" empty="$state/empty"
  rm -rf "$root"
  mkdir -p "$root" "$empty"
  chmod 755 "$state" "$empty"
  make_sample_tree "$root"

  if [ ! -s "$state/cert.pem" ]; then
    openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj "/CN=localhost/O=Kestrel test server" \
      -keyout "$state/key.pem" -out "$state/cert.pem" >/dev/null 2>&1
    chmod 600 "$state/key.pem"
  fi

  # A port found free can be taken before vsftpd binds it (other suites
  # run servers at the same time): then another one is tried.
  local attempt
  for attempt in 1 2 3; do
    launch && return 0
    [ "$launch_status" = exited ] || return 1
  done
  return 1
}

launch_status=""
launch() {
  local port
  port=$(pick_ports)
  cat >"$state/vsftpd.conf" <<EOF
background=NO
listen=YES
listen_ipv6=NO
listen_address=127.0.0.1
listen_port=$port
pasv_enable=YES
pasv_address=127.0.0.1
pasv_min_port=$((port + 1))
pasv_max_port=$((port + 10))
anonymous_enable=NO
local_enable=YES
write_enable=YES
local_umask=022
chroot_local_user=YES
allow_writeable_chroot=YES
local_root=$root
secure_chroot_dir=$empty
pam_service_name=kestrel-vsftpd
seccomp_sandbox=NO
ssl_enable=YES
allow_anon_ssl=NO
force_local_logins_ssl=YES
force_local_data_ssl=YES
rsa_cert_file=$state/cert.pem
rsa_private_key_file=$state/key.pem
xferlog_enable=YES
vsftpd_log_file=$state/vsftpd.log
log_ftp_protocol=YES
dual_log_enable=YES
xferlog_file=$state/xfer.log
EOF
  : >"$state/server.out"
  setsid "$vsftpd" "$state/vsftpd.conf" >>"$state/server.out" 2>&1 </dev/null &
  local pid=$!
  echo "$pid" >"$state/pid"
  echo "$port" >"$state/port"
  # Ready means the server's own process listens; no probe connection, so
  # the log holds only the client's sessions.
  # A loaded machine (other test suites running) can take seconds here.
  local i
  for i in $(seq 300); do
    if ss -Hltnp "sport = :$port" 2>/dev/null | grep -q "pid=$pid,"; then
      echo "$port $user $password"
      return 0
    fi
    if ! kill -0 "$pid" 2>/dev/null; then
      local status=0
      wait "$pid" || status=$?
      echo "ftps-server: vsftpd exited at start with status $status; its output:" >&2
      cat "$state/server.out" >&2
      launch_status=exited
      return 1
    fi
    sleep 0.1
  done
  echo "ftps-server: vsftpd (pid $pid) does not listen on 127.0.0.1:$port after 30 s; its output:" >&2
  cat "$state/server.out" >&2
  stop
  launch_status=hung
  return 1
}

stop() {
  [ -f "$state/pid" ] || return 0
  local pid
  pid=$(cat "$state/pid")
  kill -TERM -- "-$pid" 2>/dev/null || true
  local i
  for i in $(seq 30); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL -- "-$pid" 2>/dev/null || true
  rm -f "$state/pid"
}

case "$action" in
  start) start ;;
  stop) stop ;;
  *) usage ;;
esac
