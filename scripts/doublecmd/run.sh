#!/usr/bin/env bash
# `make doublecmd`: Double Commander with Kestrel, in one command. Installs
# the host for this machine (without its own plugins), starts a local vsftpd
# with "AUTH TLS SECURE" and a sample tree, writes a fresh host configuration
# with Kestrel registered and a sample connection to that server, and opens
# the host on the plugin's root. Stops the server when the host is closed.
#
#   run.sh BUILD_DIR [qt|gtk]     (default qt; KESTREL_DC_BUILD=gtk also works)
#
# Needs a display: $DISPLAY of your desktop, or KESTREL_DC_XVFB=1 to run on a
# virtual one (a screenshot of it is then written, and the host is stopped).
set -euo pipefail

build_dir=$(cd "${1:-build}" && pwd)
flavour=${2:-${KESTREL_DC_BUILD:-qt}}
top=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=lib.sh
source "$top/scripts/doublecmd/lib.sh"

case "$flavour" in qt|gtk) ;; *) echo "run.sh: build must be qt or gtk, not '$flavour'" >&2; exit 2 ;; esac
for f in kestrel.wfx kestrel-dialog; do
  [ -e "$build_dir/$f" ] || { echo "run.sh: $build_dir/$f is missing; run 'make build' first" >&2; exit 1; }
done

if [ -z "${DISPLAY:-}" ] && [ "${KESTREL_DC_XVFB:-0}" != 1 ]; then
  cat >&2 <<EOF
run.sh: there is no display (DISPLAY is not set), so Double Commander cannot
be shown here. Run 'make doublecmd' from a desktop session, or set
KESTREL_DC_XVFB=1 to run it on a virtual display and get a screenshot.
EOF
  exit 1
fi

bash "$top/scripts/doublecmd/install-host.sh"
bash "$top/scripts/fetch-ftp-servers.sh" >/dev/null

state=${KESTREL_DC_STATE:-$(mktemp -d /tmp/kestrel-doublecmd.XXXXXX)}
mkdir -p "$state"
chmod 755 "$state"
# vsftpd logs its user in through PAM and switches to it: only root can.
as_root=""
[ "$(id -u)" -eq 0 ] || as_root="sudo"
cleanup() {
  $as_root bash "$top/scripts/doublecmd/ftps-server.sh" stop "$state/server" >/dev/null 2>&1 || true
  dc_stop_display
}
trap cleanup EXIT

read -r port user password < <($as_root bash "$top/scripts/doublecmd/ftps-server.sh" start "$state/server")
[ -n "${port:-}" ] || { echo "run.sh: the local FTPS server did not start" >&2; exit 1; }

session=local-ftps
mkdir -p "$state/local" "$state/profile" "$state/global"
dc_write_config "$state/config" "$build_dir/kestrel.wfx"
dc_write_connections "$state/profile" "$session" 127.0.0.1 "$port" "$user" "AUTH TLS SECURE" false

virtual=0
if [ "${KESTREL_DC_XVFB:-0}" = 1 ]; then
  dc_start_display "$state/display"
  virtual=1
fi

cat <<EOF
Double Commander ($flavour) with Kestrel:
  plugin:      $build_dir/kestrel.wfx
  config:      $state/config
  server:      vsftpd on 127.0.0.1:$port, AUTH TLS SECURE, serving $state/server/root
  connection:  "$session" (user $user) in $state/profile/kestrel_connections.xml
  password:    $password   (asked when you enter the connection)
  the server's certificate is self-signed: accept it in the dialog.
  Ctrl+F11 opens the plugin's root again.
EOF

dc_start "$flavour" "$state/config" "$state/profile" "$state/global" "$state/doublecmd.log" \
  "$state/local" "$state/local"
window=$(dc_wait_window "$DC_PID" 'Double Commander' 30) || {
  echo "run.sh: Double Commander did not open a window; its log:" >&2
  cat "$state/doublecmd.log" >&2
  exit 1
}
sleep 1
dc_keys "$window" "$KESTREL_DC_OPEN_KEY"

if [ "$virtual" = 1 ]; then
  sleep 2
  dc_screenshot "$state/doublecmd.png"
  echo "screenshot of the virtual display: $state/doublecmd.png"
  dc_stop "$DC_PID" || true
  exit 0
fi

echo "Close Double Commander to stop the server."
wait "$DC_PID" || true
