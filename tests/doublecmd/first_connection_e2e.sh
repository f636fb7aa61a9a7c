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
test_name=first
# shellcheck source=harness.sh
source "$top/tests/doublecmd/harness.sh"

session=first-ftps

count_of() { awk -F'\t' -v d="[$2]" '$1 == d' <<<"$1" | wc -l; }

user_file() { echo "$work/profile/kestrel_connections.xml"; }

# ---------------------------------------------------------------------------
prepare_host plugin

step "start server"
export TZ=UTC
start_server server

step "configure host without connections"
mkdir -p "$work/local" "$work/profile" "$work/global"
dc_write_config "$work/config" "$plugin_dir/kestrel.wfx" exact

start_host "$work/local" "$work/local"

# ---------------------------------------------------------------------------
step "the empty root offers Connections"
open_plugin_root Connections
shot empty-root

# open_editor: starts "Connections" from the root and waits for the editor.
open_editor() {
  dc_goto_entry "$main_window" Connections
  dc_keys "$main_window" Return
  editor_window=$(dc_wait_any_window '^Connections$' 20) || fail "the connections editor did not open"
  sleep 1
  focus_dialog "$editor_window"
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
accept_certificate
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
# The editor may open with the keyboard in a field, where Home and Down move
# nothing: a click on the first row puts it in the list.
xdotool mousemove --window "$editor_window" 40 13 click 1
sleep 0.3
dc_keys_active Home Down Down
shot second-dup-selected
dc_keys_active alt+e
confirm_window=$(dc_wait_any_window '^Delete connection$' 10) || fail "Delete asked nothing"
focus_dialog "$confirm_window"
dc_keys_active Return
dc_window_gone "$confirm_window" 10 || fail "the confirmation did not close"
focus_dialog "$editor_window"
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

stop_host
log "PASSED"
exit 0
