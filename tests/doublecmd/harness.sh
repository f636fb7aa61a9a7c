# shellcheck shell=bash
# Variables set here are read by the scripts that source it, and the ones it
# reads first are set by them.
# shellcheck disable=SC2034,SC2154
# What every real-host test shares: its work folder and artifacts, steps
# with screenshots, failing with the screenshot of that moment, installing
# the plugin and the host, the display, the local servers, the host's main
# window, and entering a connection. Source it after setting `build`,
# `artifacts`, `top` and `test_name`; it sources scripts/doublecmd/lib.sh.
#
# Servers started with start_server are stopped at exit; the host too, with
# any dialog helper it has open.

# shellcheck source=../../scripts/doublecmd/lib.sh
source "$top/scripts/doublecmd/lib.sh"

rm -rf "$artifacts"
mkdir -p "$artifacts"
work=$(mktemp -d "/tmp/kestrel-dc-$test_name-$build.XXXXXX")
chmod 755 "$work"
current_step="setup"
shot_number=0
DC_PID=""
main_window=""
server_states=()

log() { echo "[$build] $*"; }

keep_logs() {
  [ -f "$work/doublecmd.log" ] && cp "$work/doublecmd.log" "$artifacts/"
  local state
  for state in ${server_states[@]+"${server_states[@]}"}; do
    [ -f "$state/vsftpd.log" ] && cp "$state/vsftpd.log" "$artifacts/$(basename "$state")-vsftpd.log"
  done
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
    # shellcheck disable=SC2086 # one pid per word
    kill -KILL "$DC_PID" $helpers 2>/dev/null
  fi
  local state
  for state in ${server_states[@]+"${server_states[@]}"}; do
    bash "$top/scripts/doublecmd/ftps-server.sh" stop "$state" >/dev/null 2>&1
  done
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

# wait_until SECONDS COMMAND...: runs COMMAND until it succeeds, at least
# once and for at most SECONDS (a check that reads the panel takes a while
# itself, so time is what counts, not tries).
wait_until() {
  local deadline=$((SECONDS + $1)); shift
  while :; do
    "$@" && return 0
    [ "$SECONDS" -ge "$deadline" ] && return 1
    sleep 0.2
  done
}

# line_of LISTING NAME: the host's line for NAME. Names come split into name
# and extension; folders come in brackets.
line_of() {
  local listing=$1 name=$2 base ext
  if [[ "$name" == *.* ]]; then base=${name%.*}; ext=${name##*.}; else base=$name; ext=""; fi
  awk -F'\t' -v b="$base" -v e="$ext" -v d="[$name]" '($1 == b && $2 == e) || $1 == d' <<<"$listing" | head -n1
}

# prepare_host plugin|dialog: root, the plugin (installed from a build directory
# as `make install` lays it out, so the install rules are what is tested),
# the host and a display. With "dialog" the plugin's dialog helper must be
# there too; "plugin" asks for the plugin alone. Sets plugin_dir to the
# folder that holds kestrel.wfx.
prepare_host() {
  step "preconditions"
  [ "$(id -u)" -eq 0 ] || skip "must run as root (the FTP server switches users)"
  if [ -f "$plugin_dir/cmake_install.cmake" ]; then
    step "install plugin"
    cmake --install "$plugin_dir" --prefix "$work/prefix" >"$work/cmake-install.log" 2>&1 ||
      { cat "$work/cmake-install.log"; fail "cmake --install $plugin_dir failed"; }
    plugin_dir="$work/prefix/lib/kestrel"
  fi
  [ -f "$plugin_dir/kestrel.wfx" ] || fail "no kestrel.wfx in $plugin_dir"
  if [ "$1" = dialog ]; then
    [ -x "$plugin_dir/kestrel-dialog" ] || fail "no kestrel-dialog beside the plugin in $plugin_dir"
  fi

  step "find host"
  if [ ! -e "$KESTREL_DC_CACHE/$build/.complete" ] || [ ! -x "$(dc_program "$build")" ]; then
    fail "no host program at $(dc_program "$build"); make it with: bash scripts/doublecmd/install-host.sh"
  fi

  step "start display"
  command -v Xvfb >/dev/null || skip "Xvfb is not installed"
  dc_start_display "$work/display" || skip "no display server could be started"
}

# start_server NAME [SETTING...]: a local FTPS server with the sample tree
# in $work/NAME/root; SETTINGs are more vsftpd lines. Sets port, user and
# password.
start_server() {
  local state=$work/$1; shift
  server_states+=("$state")
  read -r port user password < <(bash "$top/scripts/doublecmd/ftps-server.sh" start "$state" "$@") ||
    fail "the local FTPS server in $state did not start"
}

# start_host LEFT RIGHT: the host with the panels in LEFT and RIGHT; sets
# main_window.
start_host() {
  step "start host"
  dc_start "$build" "$work/config" "$work/profile" "$work/global" "$work/doublecmd.log" "$1" "$2"
  main_window=$(dc_wait_window "$DC_PID" 'Double Commander' 30) ||
    fail "no Double Commander window within 30 s (host log: $(tail -n 5 "$work/doublecmd.log"))"
  sleep 1
}

# open_plugin_root ENTRY...: the active panel goes to the plugin's root and
# shows every ENTRY. A host that is still settling after its window appeared
# may drop the first key; the hotkey is sent again then. Sets root_listing.
root_listing=""
open_plugin_root() {
  local entries=("$@")
  root_has_entries() {
    root_listing=$(dc_listing "$main_window")
    local entry
    for entry in "${entries[@]}"; do
      [ -n "$(line_of "$root_listing" "$entry")" ] || return 1
    done
  }
  local _
  for _ in 1 2 3; do
    dc_keys "$main_window" "$KESTREL_DC_OPEN_KEY"
    wait_until 5 root_has_entries && return 0
  done
  fail "the plugin's root does not show ${entries[*]}; the panel shows:
$root_listing"
}

# focus_dialog WINDOW: gives WINDOW the keyboard and waits until it has it.
# The host does not take keys while the plugin's dialog is open, but queues
# them: a key sent before the dialog has the keyboard would reach the host
# after the dialog closed.
focus_dialog() {
  has_keyboard() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ] || { dc_focus "$1"; return 1; }; }
  wait_until 10 has_keyboard "$1" || fail "the window '$(xdotool getwindowname "$1" 2>/dev/null)' does not get the keyboard"
}

# accept_certificate: the server certificate question comes up and is
# answered with Accept (Return would disconnect: Accept is chosen on purpose).
accept_certificate() {
  local cert_window
  cert_window=$(dc_wait_any_window '^Server certificate details$' 30) ||
    fail "no certificate dialog within 30 s"
  sleep 1
  shot certificate
  dc_focus "$cert_window"
  xdotool key --clearmodifiers alt+a
  dc_window_gone "$cert_window" 10 || fail "the certificate dialog did not close on Alt+A (Accept)"
}

# answer_password PASSWORD: the host's password request comes up and gets
# PASSWORD.
answer_password() {
  local password_window
  password_window=$(dc_wait_window "$DC_PID" 'password' 20) ||
    fail "the host shows no password request within 20 s"
  sleep 0.5
  shot password
  dc_focus "$password_window"
  dc_type_active "$1"
  dc_keys_active Return
}

# panel_shows NAME: the active panel lists NAME (sets listing).
listing=""
panel_shows() {
  listing=$(dc_listing "$main_window")
  [ -n "$(line_of "$listing" "$1")" ]
}

# enter_folder NAME SHOWN: enters NAME in the active panel and waits until
# it lists SHOWN.
enter_folder() {
  dc_goto_entry "$main_window" "$1"
  dc_keys "$main_window" Return
  wait_until 20 panel_shows "$2" || fail "'$1' does not list '$2'; the panel shows:
$listing"
}

# stop_host: the host exits normally on SIGTERM.
stop_host() {
  step "host exits"
  local pid=$DC_PID status
  dc_stop "$pid"
  status=$?
  DC_PID=""
  [ "$status" -eq 0 ] || fail "the host did not exit normally on SIGTERM (status $status)"
}
