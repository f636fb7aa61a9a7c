# shellcheck shell=bash
# vsftpd_user and vsftpd_launch_status are read by the scripts that source it.
# shellcheck disable=SC2034
# Sourced by the scripts that start a vsftpd of their own on 127.0.0.1 (the
# demo's server, the Double Commander server, the bench's servers): picking
# free ports, the
# settings every such server shares, starting it in a session of its own and
# stopping it with everything it forked. The binary comes from the unpacked
# package that scripts/fetch-ftp-servers.sh leaves in the cache.
#
# A caller keeps its state in one folder STATE: STATE/pid, STATE/port,
# STATE/server.out (the server's own output) live there.

vsftpd_binary="${KESTREL_CACHE:-/var/cache/kestrel}/ftp-servers/vsftpd/usr/sbin/vsftpd"
vsftpd_user=kestreltest
# How many passive ports follow a server's control port.
vsftpd_pasv_count=${vsftpd_pasv_count:-10}

# vsftpd_require_installed: fails with the command that makes them when the
# server or the test user is missing. It never fetches: the caller's own
# entry (make test, make demo, make doublecmd) has run the fetch before.
vsftpd_require_installed() {
  if [ ! -x "$vsftpd_binary" ] || ! id -u "$vsftpd_user" >/dev/null 2>&1; then
    echo "vsftpd or its user $vsftpd_user is missing ($vsftpd_binary); make them with: bash scripts/fetch-ftp-servers.sh" >&2
    return 1
  fi
}

vsftpd_port_in_use() { ss -Hltn "sport = :$1" 2>/dev/null | grep -q .; }

# vsftpd_pick_ports LOW SPAN: prints a control port in [LOW, LOW+SPAN) whose
# vsftpd_pasv_count following passive ports are free too, all at this moment.
vsftpd_pick_ports() {
  local low=$1 span=$2 base p ok
  for _ in $(seq 200); do
    base=$(( low + (RANDOM * 32768 + RANDOM) % span ))
    ok=1
    for p in $(seq "$base" $((base + vsftpd_pasv_count))); do
      if vsftpd_port_in_use "$p"; then ok=0; break; fi
    done
    if [ $ok -eq 1 ]; then echo "$base"; return 0; fi
  done
  echo "ftps-server: no free port block on 127.0.0.1" >&2
  return 1
}

# vsftpd_write_config CONF PORT ROOT EMPTY CERT KEY LOG [LINE...]: a server on
# 127.0.0.1:PORT with passive ports PORT+1..PORT+vsftpd_pasv_count, the test
# user chrooted in ROOT with write access, "AUTH TLS" required on the
# control and on every data connection with CERT/KEY (no TLS when CERT is
# ""), the protocol logged to LOG (nothing logged when LOG is ""). Each
# LINE is one more setting of the caller's own.
vsftpd_write_config() {
  local conf=$1 port=$2 root=$3 empty=$4 cert=$5 key=$6 log=$7
  shift 7
  {
    cat <<CONF
background=NO
listen=YES
listen_ipv6=NO
listen_address=127.0.0.1
listen_port=$port
pasv_enable=YES
pasv_address=127.0.0.1
pasv_min_port=$((port + 1))
pasv_max_port=$((port + vsftpd_pasv_count))
anonymous_enable=NO
local_enable=YES
write_enable=YES
local_umask=022
chroot_local_user=YES
allow_writeable_chroot=YES
local_root=$root
secure_chroot_dir=$empty
seccomp_sandbox=NO
CONF
    if [ -n "$cert" ]; then
      cat <<CONF
ssl_enable=YES
allow_anon_ssl=NO
force_local_logins_ssl=YES
force_local_data_ssl=YES
rsa_cert_file=$cert
rsa_private_key_file=$key
CONF
    else
      echo "ssl_enable=NO"
    fi
    if [ -n "$log" ]; then
      cat <<CONF
xferlog_enable=YES
log_ftp_protocol=YES
vsftpd_log_file=$log
CONF
    else
      echo "xferlog_enable=NO"
    fi
    local line
    for line in "$@"; do echo "$line"; done
  } >"$conf"
}

# vsftpd_launch STATE CONF PORT WAIT_TENTHS: starts the server in a session
# (and process group) of its own, so that vsftpd_stop reaches every session
# process it forks, and waits up to WAIT_TENTHS tenths of a second until the
# server's own process listens on PORT (no probe connection, so its log
# holds only the client's sessions). Sets vsftpd_launch_status to "ready",
# "exited" (vsftpd ended at start, e.g. someone took the port first: another
# port may work) or "hung" (then it is stopped); returns 0 only when ready.
vsftpd_launch_status=""
vsftpd_launch() {
  local state=$1 conf=$2 port=$3 tenths=$4
  : >"$state/server.out"
  setsid "$vsftpd_binary" "$conf" >>"$state/server.out" 2>&1 </dev/null &
  local pid=$!
  echo "$pid" >"$state/pid"
  echo "$port" >"$state/port"
  for _ in $(seq "$tenths"); do
    if ss -Hltnp "sport = :$port" 2>/dev/null | grep -q "pid=$pid,"; then
      vsftpd_launch_status=ready
      return 0
    fi
    if ! kill -0 "$pid" 2>/dev/null; then
      local status=0
      wait "$pid" || status=$?
      echo "ftps-server: vsftpd exited at start with status $status; its output:" >&2
      cat "$state/server.out" >&2
      vsftpd_launch_status=exited
      return 1
    fi
    sleep 0.1
  done
  echo "ftps-server: vsftpd (pid $pid) does not listen on 127.0.0.1:$port after $((tenths / 10)) s; its output:" >&2
  cat "$state/server.out" >&2
  vsftpd_stop "$state"
  vsftpd_launch_status=hung
  return 1
}

# vsftpd_stop STATE: SIGTERM to the server's process group, SIGKILL after
# three seconds. Nothing to do when it is not running.
vsftpd_stop() {
  local state=$1
  [ -f "$state/pid" ] || return 0
  local pid
  pid=$(cat "$state/pid")
  kill -TERM -- "-$pid" 2>/dev/null || true
  for _ in $(seq 30); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL -- "-$pid" 2>/dev/null || true
  rm -f "$state/pid"
}
