#!/usr/bin/env bash
# The demo's FTPS server: vsftpd from the unpacked package that
# scripts/fetch-ftp-servers.sh leaves in the cache, on 127.0.0.1 only, with
# "AUTH TLS" required on the control connection and TLS on every data
# connection, a fresh self-signed certificate and a small sample tree.
#
#   ftps-server.sh start STATE_DIR   prints "PORT USER" once the server listens
#   ftps-server.sh stop STATE_DIR    stops the server and its sessions
#
# Everything lives in STATE_DIR; STATE_DIR/root is what the client sees as
# "/". Must run as root: vsftpd switches to the test user for each session.
set -euo pipefail

top=$(cd "$(dirname "$0")/../.." && pwd)
. "$top/scripts/lib/vsftpd-server.sh"
user=$vsftpd_user

usage() { echo "usage: $0 start|stop STATE_DIR" >&2; exit 2; }
[ $# -eq 2 ] || usage
action=$1
state=$2

# What a newcomer browses: text to read, a folder of documents, a few MiB
# of pictures (so a download shows its progress), a dated file, and a drafts
# folder to rename and delete in.
make_sample_tree() {
  local root=$1
  mkdir -p "$root/docs" "$root/pictures" "$root/drafts"
  cat >"$root/README.txt" <<'EOF'
Welcome to the Kestrel demo server.
This file came to you over FTP with TLS on the control and data connections.
EOF
  printf 'Kestrel user guide\n\nCopy with F5, rename with F2, delete with F8.\n' >"$root/docs/guide.txt"
  printf 'Release notes\n- passive mode only\n- TLS 1.2 and newer\n' >"$root/docs/release-notes.txt"
  head -c $((4 * 1024 * 1024 + 4321)) /dev/urandom >"$root/pictures/harbour.raw"
  head -c 180000 /dev/urandom >"$root/pictures/kestrel.jpg"
  printf 'an unfinished letter\n' >"$root/drafts/letter.txt"
  printf 'old news\n' >"$root/docs/archive-2019.txt"
  touch -d '2019-03-04 12:00 UTC' "$root/docs/archive-2019.txt"
  chown -R "$user:$user" "$root"
}

start() {
  vsftpd_require_installed
  mkdir -p "$state"
  state=$(cd "$state" && pwd)
  local root="$state/root" empty="$state/empty"
  mkdir -p "$root" "$empty"
  # The sessions run as the test user and must reach the served folder.
  chmod 755 "$state" "$empty"
  make_sample_tree "$root"

  openssl req -x509 -newkey rsa:2048 -nodes -days 7 \
    -subj "/CN=localhost/O=Kestrel demo server" \
    -keyout "$state/key.pem" -out "$state/cert.pem" >/dev/null 2>&1
  chmod 600 "$state/key.pem"

  local port
  port=$(vsftpd_pick_ports 30000 30000)
  vsftpd_write_config "$state/vsftpd.conf" "$port" "$root" "$empty" \
    "$state/cert.pem" "$state/key.pem" "$state/vsftpd.log" \
    connect_from_port_20=NO chmod_enable=YES pam_service_name=other \
    ssl_tlsv1=YES ssl_sslv2=NO ssl_sslv3=NO syslog_enable=NO xferlog_std_format=NO
  chmod 600 "$state/vsftpd.conf"
  if vsftpd_launch "$state" "$state/vsftpd.conf" "$port" 100; then
    echo "$port $user"
    return 0
  fi
  stop
  return 1
}

stop() { vsftpd_stop "$state"; }

case "$action" in
  start) start ;;
  stop) stop ;;
  *) usage ;;
esac
