#!/usr/bin/env bash
# make demo: a local FTPS server, a throw-away profile that names it, and
# the command-line host loading the plugin as a file manager does, through
# one realistic session. Lines the plugin writes to its host's log are
# shown as they come, tagged with their type: [connect], [details], ...
#
# Runs as root, or as a user with sudo (only the server needs root: it
# switches to its test user for each session). Nothing of the user's own
# profile is read or written, and everything is removed at the end.
set -euo pipefail
build=${1:-build}
top=$(cd "$(dirname "$0")/.." && pwd)
case $build in /*) ;; *) build=$top/$build ;; esac
# shellcheck source=scripts/lib/connections-file.sh
. "$top/scripts/lib/connections-file.sh"

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

if [ -t 1 ]; then
  bold=$'\e[1m' dim=$'\e[2m' green=$'\e[32m' red=$'\e[31m' off=$'\e[0m'
else
  bold="" dim="" green="" red="" off=""
fi
say() { printf '%s\n' "$*"; }
heading() { printf '\n%s== %s%s\n' "$bold" "$*" "$off"; }

work=$(mktemp -d "${TMPDIR:-/tmp}/kestrel-demo.XXXXXX")
chmod 755 "$work"
server_state=$work/server
profile=$work/profile
downloads=$work/downloads
mkdir -p "$profile/user" "$profile/global" "$downloads"

cleanup() {
  $sudo bash "$top/scripts/demo/ftps-server.sh" stop "$server_state" 2>/dev/null || true
  $sudo rm -rf "$work"
}
trap cleanup EXIT

heading "Kestrel demo"
say "Kestrel is an FTP/FTPS client that lives inside a two-panel file manager as"
say "a file-system plugin ($build/kestrel.wfx). Here the small command-line host"
say "$build/kestrel loads it exactly as a file manager does and drives it."

heading "Starting a local FTPS server"
bash "$top/scripts/fetch-ftp-servers.sh" >/dev/null
port="" user=""
read -r port user < <($sudo bash "$top/scripts/demo/ftps-server.sh" start "$server_state") || true
[ -n "$port" ] || { say "${red}The FTPS server did not start.${off}"; exit 1; }
# The test account that scripts/fetch-ftp-servers.sh creates for the servers.
password='Kestrel-Test-Pw-1'
say "vsftpd listens on 127.0.0.1:$port with a fresh self-signed certificate."
say "It demands \"AUTH TLS\" and protected data connections; user \"$user\"."
say "It serves this sample tree:"
(cd "$server_state/root" && $sudo find . -mindepth 1 | sort | sed 's|^\./|    |')

heading "A connections file in a throw-away profile"
# No password is stored: the plugin asks for it when it logs in, and the
# host answers from the script below. (A stored password is never kept in
# clear either: the plugin's editor writes it encrypted.)
write_connections_file "$profile/user" demo 127.0.0.1 "$port" "$user" "AUTH TLS SECURE" false
say "USERPROFILE=$profile/user holds kestrel_connections.xml:"
sed 's/^/    /' "$profile/user/kestrel_connections.xml"
export TOTALCMD=$profile/global USERPROFILE=$profile/user
# Without a display the certificate question comes to the host as a yes/no
# request, which this host asks at its prompt.
unset DISPLAY WAYLAND_DISPLAY

# A local file to upload: 3 MiB, so the upload shows its progress.
head -c $((3 * 1024 * 1024)) /dev/urandom >"$downloads/holiday.raw"

heading "One session through the plugin"
say "The host runs the script below in one process, so one connection serves"
say "every step. It shows each line before it runs it; the answers to the"
say "certificate question (y) and to the password prompt come from the script."

"$build/kestrel" --echo <<SCRIPT || { say "${red}The demo session failed (see above).${off}"; exit 1; }

# ${bold}-- 1. The plugin's root: one folder per connection, and the editor entry${off}
ls /

# ${bold}-- 2. Opening the connection: TLS, the certificate question, the login${off}
ls /demo
y
$password

# ${bold}-- 3. A directory listing (the session is reused: no new login)${off}
ls /demo/docs

# ${bold}-- 4. A download with progress${off}
get /demo/pictures/harbour.raw $downloads/harbour.raw

# ${bold}-- 5. An upload with progress${off}
put $downloads/holiday.raw /demo/pictures/holiday.raw
ls /demo/pictures

# ${bold}-- 6. A new folder${off}
mkdir /demo/drafts/2026

# ${bold}-- 7. Rename and move a file into it${off}
mv /demo/drafts/letter.txt /demo/drafts/2026/letter-final.txt
ls /demo/drafts/2026

# ${bold}-- 8. Delete a file${off}
rm /demo/docs/archive-2019.txt
ls /demo/docs

# ${bold}-- 9. Disconnect${off}
disconnect /demo
SCRIPT

heading "Checking the results on the server's disk"
root=$server_state/root
check() {
  if "$@"; then say "  ${green}ok${off}  $label"; else say "  ${red}FAILED${off}  $label"; failed=1; fi
}
failed=0
label="the download is byte for byte the server's file";  check $sudo cmp -s "$root/pictures/harbour.raw" "$downloads/harbour.raw"
label="the upload is byte for byte the local file";       check $sudo cmp -s "$downloads/holiday.raw" "$root/pictures/holiday.raw"
label="drafts/2026 was created";                          check $sudo test -d "$root/drafts/2026"
label="letter.txt was renamed into it";                   check $sudo test -f "$root/drafts/2026/letter-final.txt" -a ! -e "$root/drafts/letter.txt"
label="docs/archive-2019.txt was deleted";                check $sudo test ! -e "$root/docs/archive-2019.txt"
label="the connections file holds no password";           check grep -q 'password=""' "$profile/user/kestrel_connections.xml"

heading "Stopping the server and cleaning up"
$sudo bash "$top/scripts/demo/ftps-server.sh" stop "$server_state"
say "Server stopped; $work removed."
if [ "$failed" -ne 0 ]; then
  say "${red}Some results were not as expected.${off}"
  exit 1
fi
say "${dim}Next: README.md describes the host's commands; 'make test' runs every test.${off}"
