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
cache="${KESTREL_CACHE:-/var/cache/kestrel}/ftp-servers"
vsftpd="$cache/vsftpd/usr/sbin/vsftpd"
user=kestreltest

usage() { echo "usage: $0 start|stop STATE_DIR" >&2; exit 2; }
[ $# -eq 2 ] || usage
action=$1
state=$2

port_in_use() { ss -Hltn "sport = :$1" 2>/dev/null | grep -q .; }

# A control port followed by ten passive ports, all free now.
pick_ports() {
  local base p ok tries
  for tries in $(seq 200); do
    base=$(( 30000 + (RANDOM * 32768 + RANDOM) % 30000 ))
    ok=1
    for p in $(seq "$base" $((base + 10))); do
      if port_in_use "$p"; then ok=0; break; fi
    done
    if [ $ok -eq 1 ]; then echo "$base"; return 0; fi
  done
  echo "ftps-server: no free ports on 127.0.0.1" >&2
  return 1
}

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
  if [ ! -x "$vsftpd" ] || ! id -u "$user" >/dev/null 2>&1; then
    bash "$top/scripts/fetch-ftp-servers.sh" >&2
  fi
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
connect_from_port_20=NO
anonymous_enable=NO
local_enable=YES
write_enable=YES
chmod_enable=YES
local_umask=022
chroot_local_user=YES
allow_writeable_chroot=YES
local_root=$root
secure_chroot_dir=$empty
pam_service_name=other
seccomp_sandbox=NO
ssl_enable=YES
allow_anon_ssl=NO
force_local_logins_ssl=YES
force_local_data_ssl=YES
ssl_tlsv1=YES
ssl_sslv2=NO
ssl_sslv3=NO
rsa_cert_file=$state/cert.pem
rsa_private_key_file=$state/key.pem
syslog_enable=NO
xferlog_enable=YES
xferlog_std_format=NO
log_ftp_protocol=YES
vsftpd_log_file=$state/vsftpd.log
EOF
  chmod 600 "$state/vsftpd.conf"
  : >"$state/server.out"
  # Its own session (and process group), so that stop reaches every
  # session process it forks.
  setsid "$vsftpd" "$state/vsftpd.conf" >>"$state/server.out" 2>&1 </dev/null &
  local pid=$!
  echo "$pid" >"$state/pid"
  local i
  for i in $(seq 100); do
    if ss -Hltnp "sport = :$port" 2>/dev/null | grep -q "pid=$pid,"; then
      echo "$port $user"
      return 0
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "ftps-server: vsftpd did not start:" >&2
  cat "$state/server.out" >&2
  stop
  return 1
}

stop() {
  [ -f "$state/pid" ] || return 0
  local pid i
  pid=$(cat "$state/pid")
  kill -TERM -- "-$pid" 2>/dev/null || true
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
