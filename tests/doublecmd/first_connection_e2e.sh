#!/usr/bin/env bash
# A new user in the real Double Commander (Qt or GTK2 build): with no
# connection file at all, the plugin's root offers "Connections"; the user
# adds a connection there, connects to a local vsftpd with "AUTH TLS
# SECURE", and later deletes the second of two records of one name (written
# into the file by hand) and sees exactly that one go.
#
#   first_connection_e2e.sh qt|gtk PLUGIN_DIR ARTIFACT_DIR
#
# PLUGIN_DIR holds kestrel.wfx and kestrel-dialog side by side, or is a build
# directory, which is then installed into a temporary prefix first. Every step
# leaves a screenshot in ARTIFACT_DIR; a failing step says its name, keeps
# the screenshot of that moment and the host's and server's logs.
# Exit 0 passed, 1 failed, 77 skipped (no root, or no display can be made).
set -uo pipefail

build=${1:?usage: first_connection_e2e.sh qt|gtk PLUGIN_DIR ARTIFACT_DIR}
plugin_dir=$(cd "${2:?}" && pwd)
artifacts=${3:?}
top=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=../../scripts/doublecmd/lib.sh
source "$top/scripts/doublecmd/lib.sh"

session=first-ftps

rm -rf "$artifacts"
mkdir -p "$artifacts"
work=$(mktemp -d "/tmp/kestrel-dc-first-$build.XXXXXX")
chmod 755 "$work"
current_step="setup"
shot_number=0
DC_PID=""
main_window=""

log() { echo "[$build] $*"; }

keep_logs() {
  [ -f "$work/doublecmd.log" ] && cp "$work/doublecmd.log" "$artifacts/"
  [ -f "$work/server/vsftpd.log" ] && cp "$work/server/vsftpd.log" "$artifacts/"
  [ -d "$work/config" ] && cp -r "$work/config" "$artifacts/config" 2>/dev/null
  return 0
}

cleanup() {
  if [ -n "$DC_PID" ]; then
    # A dialog helper still open would outlive a killed host.
    local helpers
    helpers=$(pgrep -P "$DC_PID" 2>/dev/null)
    kill -TERM "$DC_PID" 2>/dev/null
    sleep 1
    # shellcheck disable=SC2086  # one PID a word
    kill -KILL "$DC_PID" $helpers 2>/dev/null
  fi
  bash "$top/scripts/doublecmd/ftps-server.sh" stop "$work/server" >/dev/null 2>&1
  dc_stop_display
  keep_logs
  rm -rf "$work"
}
trap cleanup EXIT

step() {
  current_step=$1
  log "step: $1"
}

shot() {
  shot_number=$((shot_number + 1))
  local file
  file=$(printf '%s/%02d-%s.png' "$artifacts" "$shot_number" "$1")
  dc_screenshot "$file"
}

fail() {
  log "FAILED at step '$current_step': $*"
  if [ -n "${DISPLAY:-}" ]; then
    local name
    name=$(tr -c 'A-Za-z0-9\n' '-' <<<"$current_step" | sed 's/-\+/-/g; s/-$//')
    dc_screenshot "$artifacts/FAILED-$name.png"
    log "screenshot of that moment: $artifacts/FAILED-$name.png"
  fi
  log "artifacts: $artifacts"
  exit 1
}

skip() {
  log "SKIPPED: $*"
  exit 77
}

wait_until() {
  local deadline=$((SECONDS + $1)); shift
  while :; do
    "$@" && return 0
    [ "$SECONDS" -ge "$deadline" ] && return 1
    sleep 0.2
  done
}

# line_of LISTING NAME: the host's line for NAME (folders come in brackets).
line_of() {
  local listing=$1 name=$2 base ext
  if [[ "$name" == *.* ]]; then base=${name%.*}; ext=${name##*.}; else base=$name; ext=""; fi
  awk -F'\t' -v b="$base" -v e="$ext" -v d="[$name]" '($1 == b && $2 == e) || $1 == d' <<<"$listing" | head -n1
}

count_of() { awk -F'\t' -v d="[$2]" '$1 == d' <<<"$1" | wc -l; }

user_file() { echo "$work/profile/kestrel_connections.xml"; }

# ---------------------------------------------------------------------------
step "preconditions"
[ "$(id -u)" -eq 0 ] || skip "must run as root (the FTP server switches users)"
if [ -f "$plugin_dir/cmake_install.cmake" ]; then
  step "install plugin"
  cmake --install "$plugin_dir" --prefix "$work/prefix" >"$work/cmake-install.log" 2>&1 ||
    { cat "$work/cmake-install.log"; fail "cmake --install $plugin_dir failed"; }
  plugin_dir="$work/prefix/lib/kestrel"
fi
[ -f "$plugin_dir/kestrel.wfx" ] || fail "no kestrel.wfx in $plugin_dir"

step "install host"
bash "$top/scripts/doublecmd/install-host.sh" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; fail "scripts/doublecmd/install-host.sh failed"; }

step "start display"
command -v Xvfb >/dev/null || skip "Xvfb is not installed"
dc_start_display "$work/display" || skip "no display server could be started"

step "start server"
export TZ=UTC
read -r port user password < <(bash "$top/scripts/doublecmd/ftps-server.sh" start "$work/server") ||
  fail "the local FTPS server did not start"

step "configure host without connections"
mkdir -p "$work/local" "$work/profile" "$work/global"
dc_write_config "$work/config" "$plugin_dir/kestrel.wfx" exact

step "start host"
dc_start "$build" "$work/config" "$work/profile" "$work/global" "$work/doublecmd.log" \
  "$work/local" "$work/local"
main_window=$(dc_wait_window "$DC_PID" 'Double Commander' 30) ||
  fail "no Double Commander window within 30 s (host log: $(tail -n 5 "$work/doublecmd.log"))"
sleep 1

# ---------------------------------------------------------------------------
step "the empty root offers Connections"
root_listing=""
has_editor_entry() {
  root_listing=$(dc_listing "$main_window")
  [ -n "$(line_of "$root_listing" Connections)" ]
}
opened=0
for _ in 1 2 3; do
  dc_keys "$main_window" "$KESTREL_DC_OPEN_KEY"
  if wait_until 5 has_editor_entry; then opened=1; break; fi
done
[ "$opened" = 1 ] || fail "the plugin's root does not show 'Connections'; the panel shows:
$root_listing"
shot empty-root

# open_editor: starts "Connections" from the root and waits for the editor.
open_editor() {
  dc_goto_entry "$main_window" Connections
  dc_keys "$main_window" Return
  editor_window=$(dc_wait_any_window '^Connections$' 20) || fail "the connections editor did not open"
  sleep 1
  dc_focus "$editor_window"
}

step "add the first connection"
open_editor
# New puts the cursor into the name; the tab order then runs Global, Type,
# Host, Port, Username, Password.
dc_keys_active alt+n
dc_type_active "$session"
dc_keys_active Tab Tab Tab
dc_type_active 127.0.0.1
dc_keys_active Tab ctrl+a
dc_type_active "$port"
dc_keys_active Tab
dc_type_active "$user"
dc_keys_active Tab
dc_type_active "$password"
shot new-connection
dc_keys_active alt+s
dc_window_gone "$editor_window" 10 || fail "the editor did not close on Save"
# The plugin writes the files once the helper has handed back its answer,
# after its window is gone.
holds_session() { grep -q "session=\"$session\"" "$(user_file)" 2>/dev/null; }
wait_until 10 holds_session || fail "the user file does not hold $session: $(cat "$(user_file)" 2>&1)"
grep -q 'type="AUTH TLS SECURE"' "$(user_file)" || fail "the new connection is not AUTH TLS SECURE"

step "connect"
has_session() {
  root_listing=$(dc_listing "$main_window")
  [ -n "$(line_of "$root_listing" "$session")" ]
}
wait_until 10 has_session || { dc_keys "$main_window" ctrl+r; wait_until 10 has_session; } ||
  fail "the root does not list $session; the panel shows:
$root_listing"
dc_goto_entry "$main_window" "$session"
dc_keys "$main_window" Return
cert_window=$(dc_wait_any_window '^Server certificate details$' 30) || fail "no certificate dialog within 30 s"
sleep 1
dc_focus "$cert_window"
# Return is Disconnect: only an explicit choice accepts.
xdotool key --clearmodifiers alt+a
dc_window_gone "$cert_window" 10 || fail "the certificate dialog did not close on Alt+A (Accept)"
listing=""
has_server_entries() {
  listing=$(dc_listing "$main_window")
  [ -n "$(line_of "$listing" readme.txt)" ]
}
wait_until 20 has_server_entries || fail "the server's entries are not listed; the panel shows:
$listing"
shot connected

# ---------------------------------------------------------------------------
step "two records of one name, written by hand"
sed -i 's#</connections>#    <connection session="Dup" host="first.example" username="a" />\n    <connection session="Dup" host="second.example" username="b" />\n</connections>#' "$(user_file)"
touch -d '+5 seconds' "$(user_file)"
dc_keys "$main_window" BackSpace
has_two() {
  root_listing=$(dc_listing "$main_window")
  [ "$(count_of "$root_listing" Dup)" -eq 2 ]
}
wait_until 10 has_two || { dc_keys "$main_window" ctrl+r; wait_until 10 has_two; } ||
  fail "the root does not list both records named Dup; the panel shows:
$root_listing"

step "delete the second Dup"
open_editor
# Rows: the new connection, then both Dup records; the second Dup is the third row.
dc_keys_active Home Down Down
shot second-dup-selected
dc_keys_active alt+e
confirm_window=$(dc_wait_any_window '^Delete connection$' 10) || fail "Delete asked nothing"
dc_focus "$confirm_window"
dc_keys_active Return
dc_window_gone "$confirm_window" 10 || fail "the confirmation did not close"
dc_focus "$editor_window"
dc_keys_active alt+s
dc_window_gone "$editor_window" 10 || fail "the editor did not close on Save"
second_gone() { ! grep -q 'host="second.example"' "$(user_file)"; }
wait_until 10 second_gone || fail "the second Dup is still there: $(cat "$(user_file)")"
grep -q 'host="first.example"' "$(user_file)" || fail "the first Dup is gone: $(cat "$(user_file)")"
grep -q 'host="second.example"' "$(user_file)" && fail "the second Dup is still there: $(cat "$(user_file)")"
grep -q "session=\"$session\"" "$(user_file)" || fail "$session is gone: $(cat "$(user_file)")"
has_one() {
  root_listing=$(dc_listing "$main_window")
  [ "$(count_of "$root_listing" Dup)" -eq 1 ]
}
wait_until 10 has_one || { dc_keys "$main_window" ctrl+r; wait_until 10 has_one; } ||
  fail "the root does not list one Dup; the panel shows:
$root_listing"
shot one-dup-left

step "host exits"
pid=$DC_PID
dc_stop "$pid"
status=$?
DC_PID=""
[ "$status" -eq 0 ] || fail "the host did not exit normally on SIGTERM (status $status)"
log "PASSED"
exit 0
