#!/usr/bin/env bash
# make demo: the command-line host loads the plugin as a file manager would
# and shows the plugin's root with the log lines the plugin sends its host.
set -euo pipefail
build=${1:-build}
top=$(cd "$(dirname "$0")/.." && pwd)
case $build in /*) ;; *) build=$top/$build ;; esac

profile=$(mktemp -d "${TMPDIR:-/tmp}/kestrel-demo.XXXXXX")
trap 'rm -rf "$profile"' EXIT
mkdir -p "$profile/user" "$profile/global"

# A sample connection in a throw-away profile, so nothing of the user's is
# read or written.
cat >"$profile/user/kestrel_connections.xml" <<'XML'
<?xml version="1.0" ?>
<connections>
    <connection session="local-demo" host="127.0.0.1" port="2121" username="demo" password="" type="AUTH TLS SECURE" global="false" />
</connections>
XML

export TOTALCMD=$profile/global USERPROFILE=$profile/user
unset DISPLAY WAYLAND_DISPLAY

echo "== Kestrel: the plugin's root, through the command-line host"
echo "   (lines the plugin sends to its host log start with their type in [brackets])"
echo "\$ kestrel ls /"
"$build/kestrel" ls / 2>&1
echo
echo "== The plugin's exports"
nm -D --defined-only "$build/kestrel.wfx" | awk '{print "   " $NF}'
