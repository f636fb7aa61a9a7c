#!/usr/bin/env bash
# Drives the real Double Commander (Qt or GTK2 build) with Kestrel registered
# through a whole session against a local vsftpd with "AUTH TLS SECURE", on
# a virtual display, and checks every effect on the server's disk.
#
#   host_e2e.sh qt|gtk PLUGIN_DIR ARTIFACT_DIR
#
# PLUGIN_DIR holds kestrel.wfx and kestrel-dialog side by side, or is a build
# directory, which is then installed into a temporary prefix first. Every step
# leaves a screenshot in ARTIFACT_DIR; a failing step says its name, keeps
# the screenshot of that moment and the host's and server's logs.
# Exit 0 passed, 1 failed, 77 skipped (no root, or no display can be made).
set -uo pipefail

build=${1:?usage: host_e2e.sh qt|gtk PLUGIN_DIR ARTIFACT_DIR}
plugin_dir=$(cd "${2:?}" && pwd)
artifacts=${3:?}
top=$(cd "$(dirname "$0")/../.." && pwd)
test_name=host
# shellcheck source=harness.sh
source "$top/tests/doublecmd/harness.sh"

session=local-ftps
global_session=shared-example

# expect_entry LISTING NAME SIZE MODE [DATE]: the host's line for NAME shows
# SIZE bytes, the Unix mode MODE and a date that starts with DATE.
expect_entry() {
  local listing=$1 name=$2 size=$3 mode=$4 date=${5:-} line
  line=$(line_of "$listing" "$name")
  [ -n "$line" ] || fail "entry '$name' not listed; the panel shows:
$listing"
  local got_size got_date got_mode
  # The host groups the digits of a size (blank, comma or no-break space).
  got_size=$(cut -f3 <<<"$line" | tr -cd '0-9'); got_date=$(cut -f4 <<<"$line"); got_mode=$(cut -f5 <<<"$line")
  [ "$got_size" = "$size" ] || fail "'$name' shows size '$got_size', expected '$size' (line: $line)"
  [ "$got_mode" = "$mode" ] || fail "'$name' shows mode '$got_mode', expected '$mode' (line: $line)"
  if [ -n "$date" ]; then
    [[ "$got_date" == "$date"* ]] || fail "'$name' shows date '$got_date', expected '$date' (line: $line)"
  fi
  log "  listed: $line"
}

# ---------------------------------------------------------------------------
prepare_host dialog

step "start server"
export TZ=UTC
start_server server
server_root="$work/server/root"
log "vsftpd on 127.0.0.1:$port, serving $server_root"

step "configure host"
mkdir -p "$work/local" "$work/profile" "$work/global"
dc_write_config "$work/config" "$plugin_dir/kestrel.wfx" exact
dc_write_connections "$work/profile" "$session" 127.0.0.1 "$port" "$user" "AUTH TLS SECURE" false
# A second, global connection that is only listed, never entered.
dc_write_connections "$work/global" "$global_session" 127.0.0.1 1 nobody "AUTH TLS SECURE" true
head -c 123457 /dev/urandom >"$work/local/upload.bin"
# Names outside ASCII, beyond the BMP too: the host passes them through the
# wide exports.
printf 'Cyrillic name, served\n' >"$server_root/Привет мир.txt"
printf 'emoji name, uploaded\n' >"$work/local/Ёж 😀.txt"

start_host "$work/local" "$work/local"
shot started

# ---------------------------------------------------------------------------
step "open plugin root"
open_plugin_root Connections "$session"
[ -n "$(line_of "$root_listing" "$global_session")" ] ||
  fail "the global connection '$global_session' is not listed; the panel shows:
$root_listing"
shot plugin-root
log "root: $(tr '\n\t' '| ' <<<"$root_listing")"

# ---------------------------------------------------------------------------
step "enter connection"
dc_goto_entry "$main_window" "$session"
dc_keys "$main_window" Return

step "accept certificate"
accept_certificate

step "enter password"
answer_password "$password"

step "server listing"
listing=""
has_server_entries() {
  listing=$(dc_listing "$main_window")
  [ -n "$(line_of "$listing" readme.txt)" ]
}
wait_until 20 has_server_entries || fail "the server's entries are not listed; the panel shows:
$listing"
sleep 0.5
shot server-listing
file_date() { date -u -r "$1" '+%Y-%m-%d %H:%M'; }
expect_entry "$listing" readme.txt "$(stat -c %s "$server_root/readme.txt")" -rw-r--r-- "$(file_date "$server_root/readme.txt")"
expect_entry "$listing" run.sh "$(stat -c %s "$server_root/run.sh")" -rwxr-xr-x
expect_entry "$listing" private.txt "$(stat -c %s "$server_root/private.txt")" -rw-r-----
expect_entry "$listing" sample.bin 300000 -rw-r--r--
# Older than six months: the server lists the year and no time.
expect_entry "$listing" old.txt 4 -rw-r--r-- "2019-03-04"
[ -n "$(line_of "$listing" docs)" ] || fail "folder 'docs' not listed"
line=$(line_of "$listing" docs)
[[ "$(cut -f5 <<<"$line")" == d* ]] || fail "'docs' is not shown as a folder: $line"

# ---------------------------------------------------------------------------
step "copy out (F5)"
dc_goto_entry "$main_window" sample.bin
dc_keys "$main_window" F5
sleep 1
shot copy-out-dialog
dc_keys_active Return
copied_out() { [ -f "$work/local/sample.bin" ] && [ "$(stat -c %s "$work/local/sample.bin")" = 300000 ]; }
wait_until 30 copied_out || fail "sample.bin did not arrive in the local folder whole"
cmp -s "$server_root/sample.bin" "$work/local/sample.bin" ||
  fail "the copied sample.bin differs from the server's file"
sleep 0.5
shot copied-out

step "copy in (F5)"
dc_keys "$main_window" Tab
dc_goto_entry "$main_window" upload.bin
dc_keys "$main_window" F5
sleep 1
shot copy-in-dialog
dc_keys_active Return
copied_in() { [ -f "$server_root/upload.bin" ] && [ "$(stat -c %s "$server_root/upload.bin")" = 123457 ]; }
wait_until 30 copied_in || fail "upload.bin did not arrive on the server whole"
cmp -s "$work/local/upload.bin" "$server_root/upload.bin" ||
  fail "the server's upload.bin differs from the local file"
dc_keys "$main_window" Tab
sleep 0.5
shot copied-in

step "names in other scripts out and back (F5)"
dc_goto_entry "$main_window" "Привет"
dc_keys "$main_window" F5
sleep 1
dc_keys_active Return
copied_cyrillic() { cmp -s "$server_root/Привет мир.txt" "$work/local/Привет мир.txt"; }
wait_until 30 copied_cyrillic || fail "'Привет мир.txt' did not arrive in the local folder as itself"
dc_keys "$main_window" Tab
dc_goto_entry "$main_window" "Ёж"
dc_keys "$main_window" F5
sleep 1
dc_keys_active Return
uploaded_emoji() { cmp -s "$work/local/Ёж 😀.txt" "$server_root/Ёж 😀.txt"; }
wait_until 30 uploaded_emoji || fail "'Ёж 😀.txt' did not arrive on the server as itself; server has: $(ls "$server_root")"
dc_keys "$main_window" Tab
sleep 0.5
shot other-scripts

# A shorter local file brings the host's question with Resume; resuming
# continues it from its size.
step "resume download (F5, Resume)"
truncate -s 100000 "$work/local/sample.bin"
dc_goto_entry "$main_window" sample.bin
dc_keys "$main_window" F5
sleep 1
dc_keys_active Return
resume_window=$(dc_wait_window "$DC_PID" '^Double Commander$' 20) ||
  fail "the host asks nothing for a shorter local sample.bin"
sleep 0.5
shot resume-download-question
dc_focus "$resume_window"
xdotool key --clearmodifiers alt+r
resumed_out() { [ "$(stat -c %s "$work/local/sample.bin")" = 300000 ]; }
wait_until 30 resumed_out || fail "the resumed sample.bin did not grow to its whole size"
cmp -s "$server_root/sample.bin" "$work/local/sample.bin" || fail "the resumed sample.bin differs from the server's file"
grep -q '"REST 100000"' "$work/server/vsftpd.log" || fail "the download did not continue from the local size"
shot resumed-download

# The same for a shorter file on the server.
step "resume upload (F5, Resume)"
truncate -s 50000 "$server_root/upload.bin"
dc_keys "$main_window" Tab
dc_goto_entry "$main_window" upload.bin
dc_keys "$main_window" F5
sleep 1
dc_keys_active Return
resume_window=$(dc_wait_window "$DC_PID" '^Double Commander$' 20) ||
  fail "the host asks nothing for a shorter upload.bin on the server"
sleep 0.5
shot resume-upload-question
dc_focus "$resume_window"
xdotool key --clearmodifiers alt+r
wait_until 30 copied_in || fail "the resumed upload.bin did not grow to its whole size on the server"
cmp -s "$work/local/upload.bin" "$server_root/upload.bin" || fail "the server's resumed upload.bin differs"
grep -q '"REST 50000"' "$work/server/vsftpd.log" || fail "the upload did not continue from the server's size"
dc_keys "$main_window" Tab
sleep 0.5
shot resumed-upload

step "make folder (F7)"
dc_keys "$main_window" F7
sleep 1
dc_keys_active ctrl+a
dc_type_active "new folder"
shot mkdir-dialog
dc_keys_active Return
wait_until 15 test -d "$server_root/new folder" || fail "'new folder' was not made on the server"
sleep 0.5
shot mkdir-done

step "rename (F2)"
dc_goto_entry "$main_window" rename-me.txt
dc_keys "$main_window" F2
dc_keys_active ctrl+a
dc_type_active renamed.txt
shot rename-editing
dc_keys_active Return
renamed() { [ -f "$server_root/renamed.txt" ] && [ ! -e "$server_root/rename-me.txt" ]; }
wait_until 15 renamed || fail "rename-me.txt was not renamed to renamed.txt on the server"
[ "$(cat "$server_root/renamed.txt")" = "rename me" ] || fail "renamed.txt lost its content"
sleep 0.5
shot renamed

step "delete file (F8)"
dc_goto_entry "$main_window" delete-me.txt
dc_keys "$main_window" F8
sleep 1
shot delete-file-dialog
dc_keys_active Return
wait_until 15 test ! -e "$server_root/delete-me.txt" || fail "delete-me.txt is still on the server"
sleep 0.5
shot file-deleted

step "delete folder (F8)"
dc_goto_entry "$main_window" trash
dc_keys "$main_window" F8
sleep 1
shot delete-folder-dialog
dc_keys_active Return
# A folder with content may be confirmed once more.
for _ in 1 2 3; do
  [ ! -e "$server_root/trash" ] && break
  sleep 2
  if w=$(xdotool search --onlyvisible --pid "$DC_PID" --name . 2>/dev/null | grep -vx "$main_window" | head -n1) && [ -n "$w" ]; then
    shot delete-folder-confirm
    dc_focus "$w"
    dc_keys_active Return
  fi
done
wait_until 15 test ! -e "$server_root/trash" || fail "folder 'trash' is still on the server"
[ -e "$server_root/docs/guide.txt" ] || fail "deleting 'trash' removed other files"
sleep 0.5
shot folder-deleted

step "move inside the server (F6)"
# Both panels inside the plugin: the host moves with FsRenMovFile from a
# worker thread, where the plugin must neither prompt nor deadlock.
dc_keys "$main_window" Tab
open_plugin_root "$session"
dc_goto_entry "$main_window" "$session"
dc_keys "$main_window" Return
in_server_root() { listing=$(dc_listing "$main_window"); [ -n "$(line_of "$listing" docs)" ]; }
wait_until 15 in_server_root || fail "the right panel did not enter '$session'; it shows:
$listing"
dc_goto_entry "$main_window" docs
dc_keys "$main_window" Return
in_docs() { listing=$(dc_listing "$main_window"); [ -n "$(line_of "$listing" guide.txt)" ]; }
wait_until 15 in_docs || fail "the right panel did not enter 'docs'; it shows:
$listing"
dc_keys "$main_window" Tab
dc_goto_entry "$main_window" run.sh
dc_keys "$main_window" F6
sleep 1
shot move-dialog
dc_keys_active Return
moved() { [ -f "$server_root/docs/run.sh" ] && [ ! -e "$server_root/run.sh" ]; }
wait_until 20 moved || fail "run.sh was not moved into docs on the server"
[ "$(stat -c %a "$server_root/docs/run.sh")" = 755 ] || fail "the moved run.sh lost its mode"
sleep 0.5
shot moved

step "listing after changes"
dc_keys "$main_window" ctrl+r
sleep 1
listing=$(dc_listing "$main_window")
for name in upload.bin "new folder" renamed.txt; do
  [ -n "$(line_of "$listing" "$name")" ] || fail "'$name' is not listed after the changes:
$listing"
done
for name in rename-me.txt delete-me.txt trash run.sh; do
  [ -z "$(line_of "$listing" "$name")" ] || fail "'$name' is still listed after the changes"
done
expect_entry "$listing" upload.bin 123457 -rw-r--r--
shot after-changes

# ---------------------------------------------------------------------------
step "reconnect off the main thread"
# The server drops the session; the next move runs on the host's worker
# thread, where the plugin may not ask anything (a question would deadlock
# with the host's main thread). The certificate was accepted for this
# connection at the first login, and that holds while the plugin is loaded:
# the plugin logs in again without a question and the move goes through.
listener=$(cat "$work/server/pid")
for p in $(pgrep -P "$listener"); do kill -TERM $(pgrep -P "$p") "$p" 2>/dev/null; done
sleep 1
dc_goto_entry "$main_window" private.txt
dc_keys "$main_window" F6
sleep 1
dc_keys_active Return
moved_off_main() { [ -f "$server_root/docs/private.txt" ] && [ ! -e "$server_root/private.txt" ]; }
wait_until 20 moved_off_main ||
  fail "private.txt was not moved after the new login on the worker thread (host-log.txt: $(tail -n 3 "$work/config/host-log.txt" | tr '\n' ' '))"
grep -q 'accepted earlier for this server' "$work/config/host-log.txt" ||
  fail "no log line says that the certificate was accepted earlier"
! grep -q -e 'cannot be confirmed during this operation' "$work/config/host-log.txt" ||
  fail "the plugin tried to ask about the certificate off the main thread"
sleep 0.5
shot background-move-after-login

step "listing on the main thread"
# No certificate question this time either.
dc_keys "$main_window" ctrl+r
if cert_window=$(dc_wait_any_window '^Server certificate details$' 5); then
  fail "the certificate accepted for this connection was asked about again"
fi
wait_until 20 has_server_entries || fail "the listing did not come back after the new login:
$listing"
shot logged-in-again

# ---------------------------------------------------------------------------
step "open connections editor"
dc_keys "$main_window" BackSpace
wait_until 10 panel_shows Connections || fail "BackSpace did not go back to the plugin's root; the panel shows:
$listing"
dc_goto_entry "$main_window" Connections
dc_keys "$main_window" Return
editor_window=$(dc_wait_any_window '^Connections$' 20) || fail "the connections editor did not open"
sleep 1
shot connections-editor
dc_focus "$editor_window"
xdotool key --clearmodifiers Escape
dc_window_gone "$editor_window" 10 || { xdotool windowclose "$editor_window" 2>/dev/null; fail "the editor did not close on Escape"; }
sleep 0.5
shot editor-closed

# ---------------------------------------------------------------------------
step "delete connection (F8)"
# The connection with its session open: the host walks into it and deletes
# what it finds before it removes the folder. Only the record may go.
files_before=$(cd "$server_root" && find . | sort)
dc_goto_entry "$main_window" "$session"
dc_keys "$main_window" F8
sleep 1
shot delete-connection-dialog
dc_keys_active Return
record_gone() { ! grep -q "session=\"$session\"" "$work/profile/kestrel_connections.xml"; }
wait_until 15 record_gone || fail "the record '$session' is still in the connections file"
not_listed() { listing=$(dc_listing "$main_window"); [ -z "$(line_of "$listing" "$session")" ] && [ -n "$(line_of "$listing" Connections)" ]; }
wait_until 10 not_listed || fail "the root still lists '$session':
$listing"
[ "$(cd "$server_root" && find . | sort)" = "$files_before" ] || fail "deleting the connection changed the server's files"
[ -n "$(line_of "$listing" "$global_session")" ] || fail "the global connection went too:
$listing"
shot connection-deleted

# ---------------------------------------------------------------------------
stop_host
log "PASSED"
exit 0
