# Sourced by bench/run.sh: a vsftpd and a proftpd of its own on 127.0.0.1,
# unpacked by scripts/fetch-ftp-servers.sh, serving a folder of the bench's
# temp dir as the test user. Needs root (vsftpd logs users in through PAM and
# chroots).

bench_vsftpd_binary() { echo "${KESTREL_CACHE:-/var/cache/kestrel}/ftp-servers/vsftpd/usr/sbin/vsftpd"; }
bench_proftpd_binary() { echo "${KESTREL_CACHE:-/var/cache/kestrel}/ftp-servers/proftpd/usr/sbin/proftpd"; }

# A TCP port on 127.0.0.1 that nothing listens on.
bench_free_port() {
  local port
  while :; do
    port=$((20000 + RANDOM % 30000))
    ss -Hltn "sport = :$port" 2>/dev/null | grep -q . || { echo "$port"; return; }
  done
}

# bench_make_certificate DIR: a self-signed key and certificate for 127.0.0.1.
bench_make_certificate() {
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=127.0.0.1" \
    -keyout "$1/server.key" -out "$1/server.crt" >/dev/null 2>&1
}

# bench_start_vsftpd NAME PORT ROOT TLS(0|1) WORKDIR: starts one server in the
# background and waits until it accepts connections. Its pid goes to
# WORKDIR/NAME.pid.
bench_start_vsftpd() {
  local name=$1 port=$2 root=$3 tls=$4 work=$5
  local conf="$work/$name.conf" pasv_low=$((port + 1)) pasv_high=$((port + 40))
  mkdir -p "$work/$name-empty"
  {
    echo "listen=YES"
    echo "listen_ipv6=NO"
    echo "listen_address=127.0.0.1"
    echo "listen_port=$port"
    echo "background=NO"
    echo "anonymous_enable=NO"
    echo "local_enable=YES"
    echo "write_enable=YES"
    echo "local_umask=022"
    echo "chroot_local_user=YES"
    echo "allow_writeable_chroot=YES"
    echo "local_root=$root"
    echo "secure_chroot_dir=$work/$name-empty"
    echo "pam_service_name=other"
    echo "pasv_enable=YES"
    echo "pasv_address=127.0.0.1"
    echo "pasv_min_port=$pasv_low"
    echo "pasv_max_port=$pasv_high"
    echo "connect_from_port_20=NO"
    echo "syslog_enable=NO"
    echo "xferlog_enable=NO"
    echo "vsftpd_log_file=$work/$name.log"
    echo "seccomp_sandbox=NO"
    if [ "$tls" = 1 ]; then
      echo "ssl_enable=YES"
      echo "allow_anon_ssl=NO"
      echo "rsa_cert_file=$work/server.crt"
      echo "rsa_private_key_file=$work/server.key"
      echo "ssl_tlsv1=YES"
      echo "ssl_sslv2=NO"
      echo "ssl_sslv3=NO"
      echo "ssl_ciphers=HIGH"
      echo "force_local_logins_ssl=YES"
      echo "force_local_data_ssl=YES"
      echo "require_ssl_reuse=YES"
    fi
  } >"$conf"
  chmod 600 "$conf"
  "$(bench_vsftpd_binary)" "$conf" >"$work/$name.out" 2>&1 &
  echo $! >"$work/$name.pid"
  local i
  for i in $(seq 1 400); do
    if ss -Hltn "sport = :$port" 2>/dev/null | grep -q .; then return 0; fi
    kill -0 "$(cat "$work/$name.pid")" 2>/dev/null || break
    sleep 0.05
  done
  echo "bench: vsftpd ($name) did not start:" >&2
  cat "$work/$name.out" >&2
  return 1
}

# bench_stop_vsftpd NAME WORKDIR: stops that server and its session processes.
bench_stop_vsftpd() {
  local pidfile="$2/$1.pid" pid
  [ -e "$pidfile" ] || return 0
  pid=$(cat "$pidfile")
  # vsftpd forks one process per session; they are its children.
  pkill -TERM -P "$pid" 2>/dev/null || true
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  rm -f "$pidfile"
}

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
  local i
  for i in $(seq 1 400); do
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
bench_stop_proftpd() { bench_stop_vsftpd "$@"; }
