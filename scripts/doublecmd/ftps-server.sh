#!/usr/bin/env bash
# A local vsftpd that serves a small sample tree over "AUTH TLS SECURE" (TLS
# required on the control and the data connections) on 127.0.0.1, for the
# Double Commander demo and the real-host test. Everything it uses lives in
# STATE_DIR; the server binary comes from the unpacked package that
# scripts/fetch-ftp-servers.sh leaves in the cache (run here when missing).
#
#   ftps-server.sh start STATE_DIR [SETTING...]
#                                    starts it; prints "port user password"
#   ftps-server.sh stop STATE_DIR    stops it (SIGTERM to its process group)
#
# Each SETTING is one more vsftpd line, such as "idle_session_timeout=10".
#
# STATE_DIR/root is the served folder ("/" for the client), owned by the
# test user so that the server can change it. Must run as root: vsftpd
# switches to the test user for each session.
set -euo pipefail

top=$(cd "$(dirname "$0")/../.." && pwd)
. "$top/scripts/lib/vsftpd-server.sh"
user=$vsftpd_user
password='Kestrel-Test-Pw-1'

usage() { echo "usage: $0 start|stop STATE_DIR" >&2; exit 2; }
[ $# -ge 2 ] || usage
action=$1
state=$2
shift 2
settings=("$@")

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
  vsftpd_require_installed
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
  # run servers at the same time): then another one is tried. A loaded
  # machine (other test suites running) can take seconds to start it.
  local port
  for _ in 1 2 3; do
    port=$(vsftpd_pick_ports 20000 40000)
    vsftpd_write_config "$state/vsftpd.conf" "$port" "$root" "$empty" \
      "$state/cert.pem" "$state/key.pem" "$state/vsftpd.log" \
      pam_service_name=kestrel-vsftpd dual_log_enable=YES "xferlog_file=$state/xfer.log" \
      ${settings[@]+"${settings[@]}"}
    if vsftpd_launch "$state" "$state/vsftpd.conf" "$port" 300; then
      echo "$port $user $password"
      return 0
    fi
    [ "$vsftpd_launch_status" = exited ] || return 1
  done
  return 1
}

stop() { vsftpd_stop "$state"; }

case "$action" in
  start) start ;;
  stop) [ ${#settings[@]} -eq 0 ] || usage; stop ;;
  *) usage ;;
esac
