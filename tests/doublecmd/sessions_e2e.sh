#!/usr/bin/env bash
# The real Double Commander (Qt or GTK2 build) with two connections to two
# local vsftpd servers with "AUTH TLS SECURE", on a virtual display:
#  - a 2 GiB download runs in a window that is not modal, while the other
#    panel browses the same server;
#  - a copy to another folder of the same server, and a copy and a move
#    between the two servers, arrive byte for byte;
#  - switching between the panels of the two servers logs in nobody;
#  - sessions left idle for twice the servers' idle limit work at once,
#    without a new login.
#
#   sessions_e2e.sh qt|gtk PLUGIN_DIR ARTIFACT_DIR
#
# The servers' idle limit is KESTREL_DC_IDLE_LIMIT seconds (10 unless set);
# below the plugin's keep-alive interval of 60 s the keep-alive is shortened
# to a third of it. KESTREL_DC_IDLE_LIMIT=90 runs it with the real interval.
# PLUGIN_DIR and the exit codes are as for host_e2e.sh.
set -uo pipefail

build=${1:?usage: sessions_e2e.sh qt|gtk PLUGIN_DIR ARTIFACT_DIR}
plugin_dir=$(cd "${2:?}" && pwd)
artifacts=${3:?}
top=$(cd "$(dirname "$0")/../.." && pwd)
test_name=sessions
# shellcheck source=harness.sh
source "$top/tests/doublecmd/harness.sh"

big_size=$((2 * 1024 * 1024 * 1024))
idle_limit=${KESTREL_DC_IDLE_LIMIT:-10}
# The first server sends files at most this fast (2 GiB in 36 s or more), so
# that the large download lasts while the other panel browses, also on a fast
# machine.
first_max_rate=60000000

host_log() { echo "$work/config/host-log.txt"; }
# commands_seen NAME COMMAND: how many times server NAME's log shows a
# command that starts with COMMAND.
commands_seen() { grep -c "FTP command: Client \"127.0.0.1\", \"$2" "$work/$1/vsftpd.log"; }
logins_seen() { commands_seen "$1" "USER "; }
now_ms() { date +%s%3N; }
# remember_logins, then expect_no_new_logins WHEN: neither server has seen
# another USER since.
remember_logins() { first_logins=$(logins_seen first); second_logins=$(logins_seen second); }
expect_no_new_logins() {
  [ "$(logins_seen first)" = "$first_logins" ] || fail "$1: a new login on the first server"
  [ "$(logins_seen second)" = "$second_logins" ] || fail "$1: a new login on the second server"
}

# start_operation KEY NAME: KEY (F5, F6) on NAME in the active panel, and
# the host's dialog confirmed as it comes.
start_operation() {
  dc_goto_entry "$main_window" "$2"
  dc_keys "$main_window" "$1"
  sleep 1
  shot "$1-$2-dialog"
  dc_keys_active Return
}

# progress_windows: the host's visible windows other than its main window.
progress_windows() {
  xdotool search --onlyvisible --pid "$DC_PID" --name . 2>/dev/null | grep -vx "$main_window"
}
# operation_over: the host's progress window has closed, so that the next
# keys go to the main window.
operation_over() { [ -z "$(progress_windows)" ]; }

# ---------------------------------------------------------------------------
prepare_host dialog

step "start servers"
export TZ=UTC
start_server first "idle_session_timeout=$idle_limit" "local_max_rate=$first_max_rate"
first_port=$port
first_root=$work/first/root
start_server second "idle_session_timeout=$idle_limit"
second_port=$port
second_root=$work/second/root
log "vsftpd on 127.0.0.1:$first_port and 127.0.0.1:$second_port, idle limit $idle_limit s"
# The large file is sparse on the server's side; the download writes it whole.
truncate -s "$big_size" "$first_root/big.bin"
head -c 1048577 /dev/urandom >"$first_root/across.bin"
head -c 200003 /dev/urandom >"$first_root/moving.bin"
cp "$first_root/moving.bin" "$work/moving.bin.original"
chown "$user:$user" "$first_root"/*.bin

step "configure host"
mkdir -p "$work/local" "$work/profile" "$work/global"
available=$(df --output=avail -B1 "$work/local" | tail -n 1)
[ "$available" -gt $((big_size + 512 * 1024 * 1024)) ] ||
  skip "the large download needs $((big_size / 1048576 + 512)) MiB free in /tmp; $((available / 1048576)) MiB are"
dc_write_config "$work/config" "$plugin_dir/kestrel.wfx" exact
dc_write_connections "$work/profile" first 127.0.0.1 "$first_port" "$user" "AUTH TLS SECURE" false
add_connection_record "$work/profile" second 127.0.0.1 "$second_port" "$user" "AUTH TLS SECURE" false
# The plugin's copies through a local file go to the host's temporary folder.
export TMPDIR=$work/host-tmp
mkdir -p "$TMPDIR"
if [ "$idle_limit" -lt 60 ]; then
  export KESTREL_TEST_KEEPALIVE_MS="$((idle_limit * 1000 / 3)),1800000"
  log "keep-alive every $((idle_limit * 1000 / 3)) ms"
fi

start_host "$work/local" "$work/local"
shot started

# ---------------------------------------------------------------------------
step "enter the first connection"
open_plugin_root first second Connections
dc_goto_entry "$main_window" first
dc_keys "$main_window" Return
accept_certificate
answer_password "$password"
wait_until 20 panel_shows big.bin || fail "the first server's entries are not listed; the panel shows:
$listing"
shot first-connection

step "large download (F5)"
start_operation F5 big.bin
download_started() {
  local part
  part=$(find "$work/local" -maxdepth 1 -name 'big.bin*' -size +1M | head -n1)
  [ -n "$part" ]
}
wait_until 30 download_started || fail "the download of big.bin did not start"
download_began=$SECONDS
download_done() { [ "$(stat -c %s "$work/local/big.bin" 2>/dev/null)" = "$big_size" ]; }

step "the progress window is not modal"
windows=""
has_progress_window() { windows=$(progress_windows); [ -n "$windows" ]; }
wait_until 10 has_progress_window || fail "the host shows no progress window for the download"
for w in $windows; do
  state=$(xprop -id "$w" _NET_WM_STATE 2>/dev/null)
  log "  window '$(xdotool getwindowname "$w" 2>/dev/null)': $state"
  [[ "$state" != *_NET_WM_STATE_MODAL* ]] || fail "the window '$(xdotool getwindowname "$w")' is modal: $state"
done
shot progress-window

step "the other panel lists the same server during the download"
dc_keys "$main_window" Tab
open_plugin_root first
enter_folder first readme.txt
dc_goto_entry "$main_window" docs
download_done && fail "the download ended before the other panel was used; it is too short to show anything"
mark=$(wc -l <"$(host_log)")
started=$(now_ms)
dc_keys "$main_window" Return
docs_listed() { tail -n +"$((mark + 1))" "$(host_log)" | grep -q '226 Directory send OK'; }
wait_until 20 docs_listed || fail "no listing of docs reached the host while the download ran"
elapsed=$(($(now_ms) - started))
download_done && fail "the download ended before the listing of docs came ($elapsed ms): the listing may have waited for it"
log "  docs listed $elapsed ms after Return, $((SECONDS - download_began)) s into the download"
wait_until 10 panel_shows guide.txt || fail "the other panel does not show docs; it shows:
$listing"
download_done && fail "the download ended before the other panel showed docs"
[ "$elapsed" -le 10000 ] || fail "listing docs took $elapsed ms during the download"
shot browsing-during-download

step "the download arrives whole"
wait_until 300 download_done || fail "big.bin did not arrive whole within 300 s (size now $(stat -c %s "$work/local/big.bin" 2>/dev/null))"
no_part_file() { [ -z "$(find "$work/local" -maxdepth 1 -name 'big.bin?*')" ]; }
wait_until 10 no_part_file || fail "a temporary file beside big.bin stayed: $(ls "$work/local")"
cmp -s "$first_root/big.bin" "$work/local/big.bin" || fail "the downloaded big.bin differs from the server's file"
wait_until 20 operation_over || fail "the progress window stayed open after the operation ended"
rm -f "$work/local/big.bin"
shot download-done

# ---------------------------------------------------------------------------
step "copy to another folder of the same server (F5)"
dc_keys "$main_window" Tab
start_operation F5 across.bin
copied_within() { [ "$(stat -c %s "$first_root/docs/across.bin" 2>/dev/null)" = 1048577 ]; }
wait_until 30 copied_within || fail "across.bin did not arrive in docs whole"
cmp -s "$first_root/across.bin" "$first_root/docs/across.bin" || fail "the copy in docs differs from across.bin"
wait_until 20 operation_over || fail "the progress window stayed open after the operation ended"
shot copied-within

step "enter the second connection in the other panel"
dc_keys "$main_window" Tab
open_plugin_root second
dc_goto_entry "$main_window" second
dc_keys "$main_window" Return
accept_certificate
answer_password "$password"
wait_until 20 panel_shows readme.txt || fail "the second server's entries are not listed; the panel shows:
$listing"
shot second-connection

step "switching between the two servers logs in nobody"
remember_logins
first_lists=$(commands_seen first LIST)
second_lists=$(commands_seen second LIST)
for round in 1 2 3 4; do
  dc_keys "$main_window" Tab ctrl+r
  wait_until 20 panel_shows readme.txt || fail "refresh $round after switching panels lists nothing; the panel shows:
$listing"
done
if [ "$(commands_seen first LIST)" -lt $((first_lists + 2)) ] ||
  [ "$(commands_seen second LIST)" -lt $((second_lists + 2)) ]; then
  fail "the refreshes did not list each server twice (first $first_lists -> $(commands_seen first LIST), second $second_lists -> $(commands_seen second LIST))"
fi
expect_no_new_logins "switching panels"
shot switched

# After four switches the right panel, on the second server, is active.
step "copy between the two servers (F5)"
dc_keys "$main_window" Tab
start_operation F5 across.bin
copied_across() { [ "$(stat -c %s "$second_root/across.bin" 2>/dev/null)" = 1048577 ]; }
wait_until 30 copied_across || fail "across.bin did not arrive on the second server whole"
cmp -s "$first_root/across.bin" "$second_root/across.bin" || fail "the second server's across.bin differs"
wait_until 20 operation_over || fail "the progress window stayed open after the operation ended"
shot copied-across

step "move between the two servers (F6)"
start_operation F6 moving.bin
moved_across() { [ "$(stat -c %s "$second_root/moving.bin" 2>/dev/null)" = 200003 ] && [ ! -e "$first_root/moving.bin" ]; }
wait_until 30 moved_across || fail "moving.bin was not moved to the second server"
cmp -s "$work/moving.bin.original" "$second_root/moving.bin" || fail "the moved moving.bin differs from the original"
wait_until 20 operation_over || fail "the progress window stayed open after the operation ended"
leftovers=$(find "$TMPDIR" -maxdepth 1 -name 'kestrel-copy-*')
[ -z "$leftovers" ] || fail "temporary files of the copies stayed in $TMPDIR: $leftovers"
shot moved-across

# ---------------------------------------------------------------------------
step "idle sessions outlive the servers' idle limit"
remember_logins
first_pwds=$(commands_seen first PWD)
second_pwds=$(commands_seen second PWD)
idle_for=$((2 * idle_limit + 2))
log "  idle for $idle_for s"
# Idleness is what is tested: nothing to wait for but the time.
sleep "$idle_for"
[ "$(commands_seen first PWD)" -gt "$first_pwds" ] || fail "the idle session on the first server sent no keep-alive"
[ "$(commands_seen second PWD)" -gt "$second_pwds" ] || fail "the idle session on the second server sent no keep-alive"
for round in 1 2; do
  dc_keys "$main_window" ctrl+r
  wait_until 20 panel_shows readme.txt || fail "refresh $round after the idle time lists nothing; the panel shows:
$listing"
  dc_keys "$main_window" Tab
done
expect_no_new_logins "after the idle time"
! grep -q '421 Timeout' "$(host_log)" || fail "a server closed an idle session: $(grep '421' "$(host_log)" | head -n 3)"
shot after-idle

stop_host
log "PASSED"
exit 0
