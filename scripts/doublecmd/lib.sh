# shellcheck shell=bash
# The settings and the pids it sets are read by the scripts that source it.
# shellcheck disable=SC2034
# Shared by the Double Commander demo (run.sh) and the real-host test:
# writes a fresh host configuration with Kestrel registered, starts a virtual
# display, starts and drives the host. Source it; it defines functions only.
#
# The host rewrites its configuration when it exits, so every run writes a
# new one. Processes started here are remembered by PID and stopped by PID.

KESTREL_DC_CACHE="${KESTREL_CACHE:-/var/cache/kestrel}/doublecmd"
# The hotkeys written into shortcuts.scf: one opens the plugin's root, one
# copies the marked entries with their details to the clipboard, so that a
# listing can be checked as text, and one unmarks all entries again.
KESTREL_DC_OPEN_KEY="ctrl+F11"
KESTREL_DC_DETAILS_KEY="ctrl+F12"
KESTREL_DC_UNMARK_KEY="ctrl+F10"

# dc_program qt|gtk: the host's program file.
dc_program() {
  echo "$KESTREL_DC_CACHE/$1/usr/lib/doublecmd/doublecmd"
}

# dc_write_config DIR PLUGIN [exact]: a configuration directory in which
# Kestrel is the one file-system plugin. DCVersion must stay as the host
# writes it, or the host adds its own plugin entries at start. With "exact"
# the panels show sizes in bytes and dates as yyyy-mm-dd hh:nn:ss, so that a
# test can compare them with the server's files, and the host's log window
# (the plugin's messages among them) is also written to DIR/host-log.txt.
dc_write_config() {
  local dir=$1 plugin=$2 exact=${3:-}
  local behaviours=""
  if [ "$exact" = exact ]; then
    behaviours="  <Behaviours>
    <FileSizeFormat>1</FileSizeFormat>
    <DateTimeFormat>yyyy-mm-dd hh:nn:ss</DateTimeFormat>
  </Behaviours>
  <Log Enabled=\"True\" Count=\"0\" LogFileWithDateInName=\"False\">
    <FileName>$dir/host-log.txt</FileName>
    <Options>1023</Options>
  </Log>"
  fi
  mkdir -p "$dir"
  rm -f "$dir/doublecmd.xml" "$dir/shortcuts.scf" "$dir/session.ini" "$dir/history.xml"
  cat >"$dir/doublecmd.xml" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<doublecmd DCVersion="1.0.10" ConfigVersion="13">
$behaviours
  <Plugins>
    <WfxPlugins>
      <WfxPlugin Enabled="True">
        <Name>kestrel</Name>
        <Path>$plugin</Path>
      </WfxPlugin>
    </WfxPlugins>
  </Plugins>
</doublecmd>
EOF
  # An older Hotkeys version makes the host merge its default keys with these.
  cat >"$dir/shortcuts.scf" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<doublecmd DCVersion="1.0.10">
  <Hotkeys Version="52">
    <Form Name="Main">
      <Hotkey>
        <Shortcut>Ctrl+F11</Shortcut>
        <Command>cm_ChangeDir</Command>
        <Param>activepath=wfx://kestrel/</Param>
      </Hotkey>
      <Hotkey>
        <Shortcut>Ctrl+F12</Shortcut>
        <Command>cm_CopyFileDetailsToClip</Command>
      </Hotkey>
      <Hotkey>
        <Shortcut>Ctrl+F10</Shortcut>
        <Command>cm_MarkUnmarkAll</Command>
      </Hotkey>
    </Form>
  </Hotkeys>
</doublecmd>
EOF
}

# shellcheck source=scripts/lib/connections-file.sh
. "$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/lib/connections-file.sh"

# dc_write_connections DIR SESSION HOST PORT USER TYPE GLOBAL: the plugin's
# connections file in DIR with one connection (no password).
dc_write_connections() { write_connections_file "$@"; }

# dc_start_display STATE_DIR [WIDTH HEIGHT]: a virtual X display with openbox.
# Sets DISPLAY, DC_XVFB_PID and DC_WM_PID. Fails when Xvfb cannot start.
dc_start_display() {
  local state=$1 width=${2:-1280} height=${3:-800}
  mkdir -p "$state"
  rm -f "$state/display"
  Xvfb -displayfd 3 -screen 0 "${width}x${height}x24" -nolisten tcp -noreset \
    3>"$state/display" >"$state/xvfb.log" 2>&1 &
  DC_XVFB_PID=$!
  local i
  for i in $(seq 100); do
    [ -s "$state/display" ] && break
    kill -0 "$DC_XVFB_PID" 2>/dev/null || break
    sleep 0.1
  done
  if [ ! -s "$state/display" ]; then
    echo "Xvfb did not start:" >&2
    cat "$state/xvfb.log" >&2
    return 1
  fi
  DISPLAY=":$(tr -d '\n' <"$state/display")"
  export DISPLAY
  openbox --config-file /dev/null >"$state/openbox.log" 2>&1 &
  DC_WM_PID=$!
  for i in $(seq 50); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
    sleep 0.1
  done
  echo "openbox did not start:" >&2
  cat "$state/openbox.log" >&2
  return 1
}

dc_stop_display() {
  [ -n "${DC_WM_PID:-}" ] && kill "$DC_WM_PID" 2>/dev/null
  [ -n "${DC_XVFB_PID:-}" ] && kill "$DC_XVFB_PID" 2>/dev/null
  DC_WM_PID=""; DC_XVFB_PID=""
  return 0
}

# dc_start BUILD CONFIG_DIR PROFILE_DIR GLOBAL_DIR LOG LEFT RIGHT: starts the
# host in the background with the plugin's per-user connections in
# PROFILE_DIR and its global ones in GLOBAL_DIR. Sets DC_PID.
dc_start() {
  local build=$1 config=$2 profile=$3 global=$4 log=$5 left=$6 right=$7
  env LANG=C.UTF-8 LC_ALL=C.UTF-8 USERPROFILE="$profile" TOTALCMD="$global" \
    "$(dc_program "$build")" --config-dir="$config" --no-splash -L "$left" -R "$right" -P L \
    >"$log" 2>&1 </dev/null &
  DC_PID=$!
}

# dc_stop PID: SIGTERM to the host, then waits up to 10 s for it to exit.
# Returns its exit status, or 124 when it had to be killed.
dc_stop() {
  local pid=$1 i
  kill -TERM "$pid" 2>/dev/null || return 0
  for i in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || { wait "$pid" 2>/dev/null; return $?; }
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  return 124
}

# dc_wait_window PID NAME_REGEX [SECONDS]: prints the id of the first visible
# window of process PID whose title matches; fails after SECONDS (default 20).
dc_wait_window() {
  local pid=$1 name=$2 seconds=${3:-20} i w
  for i in $(seq $((seconds * 5))); do
    w=$(xdotool search --onlyvisible --pid "$pid" --name "$name" 2>/dev/null | tail -n1)
    [ -n "$w" ] && { echo "$w"; return 0; }
    sleep 0.2
  done
  return 1
}

# dc_wait_any_window NAME_REGEX [SECONDS]: as dc_wait_window, for a window of
# any process (the plugin's dialog helper runs as a child of the host).
dc_wait_any_window() {
  local name=$1 seconds=${2:-20} i w
  for i in $(seq $((seconds * 5))); do
    w=$(xdotool search --onlyvisible --name "$name" 2>/dev/null | tail -n1)
    [ -n "$w" ] && { echo "$w"; return 0; }
    sleep 0.2
  done
  return 1
}

# dc_window_gone WINDOW [SECONDS]: waits until WINDOW is no longer mapped.
dc_window_gone() {
  local w=$1 seconds=${2:-20} i
  for i in $(seq $((seconds * 5))); do
    xwininfo -id "$w" 2>/dev/null | grep -q 'IsViewable' || return 0
    sleep 0.2
  done
  return 1
}

# dc_focus WINDOW: raises WINDOW and gives it the keyboard. A window under a
# modal dialog never becomes active, and xdotool's --sync would wait for it
# for a long time: use the dc_*_active functions for dialogs.
dc_focus() {
  if [ "$(xdotool getactivewindow 2>/dev/null)" != "$1" ]; then
    timeout 5 xdotool windowactivate --sync "$1" >/dev/null 2>&1 ||
      timeout 5 xdotool windowfocus --sync "$1" >/dev/null 2>&1
  fi
  sleep 0.3
}

# dc_keys WINDOW KEY...: focuses WINDOW, then sends the keys one by one.
dc_keys() {
  local w=$1; shift
  dc_focus "$w"
  local k
  for k in "$@"; do
    xdotool key --clearmodifiers "$k"
    sleep 0.25
  done
}

# dc_keys_active KEY...: sends the keys to whatever window has the keyboard,
# such as a dialog the host has just opened.
dc_keys_active() {
  local k
  for k in "$@"; do
    xdotool key --clearmodifiers "$k"
    sleep 0.25
  done
}

# dc_type_active TEXT: types TEXT into whatever window has the keyboard.
dc_type_active() {
  xdotool type --clearmodifiers --delay 40 "$1"
  sleep 0.3
}

# dc_type WINDOW TEXT: types TEXT into WINDOW.
dc_type() {
  dc_focus "$1"
  xdotool type --clearmodifiers --delay 40 "$2"
  sleep 0.3
}

# dc_screenshot FILE: the whole screen as PNG.
dc_screenshot() {
  import -window root "$1" 2>/dev/null
}

# dc_clipboard: the clipboard's text.
dc_clipboard() {
  xclip -o -selection clipboard 2>/dev/null
}

# dc_listing WINDOW: the active panel's entries, one a line, as the host
# copies them: name, extension, size, date and attributes separated by tabs;
# folders in brackets. Leaves nothing marked.
dc_listing() {
  local w=$1
  printf '' | xclip -selection clipboard 2>/dev/null
  dc_keys "$w" ctrl+a "$KESTREL_DC_DETAILS_KEY" "$KESTREL_DC_UNMARK_KEY"
  sleep 0.3
  dc_clipboard
  echo
}

# dc_goto_entry WINDOW NAME: puts the cursor on NAME in the active panel
# through the host's quick search.
dc_goto_entry() {
  dc_keys "$1" ctrl+s
  dc_type "$1" "$2"
  dc_keys "$1" Escape
}
