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
