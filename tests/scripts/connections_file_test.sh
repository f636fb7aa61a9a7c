#!/usr/bin/env bash
# The connections file the demo and the Double Commander scripts write:
# every character that XML gives a meaning in an attribute comes out escaped.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# shellcheck source=scripts/lib/connections-file.sh
. "$top/scripts/lib/connections-file.sh"
dir=$(mktemp -d "${TMPDIR:-/tmp}/kestrel-connections-file.XXXXXX")
trap 'rm -rf "$dir"' EXIT

status=0
check() {  # check INPUT EXPECTED
  local got
  got=$(xml_escape "$1")
  if [ "$got" != "$2" ]; then
    echo "xml_escape '$1' gave '$got', not '$2'"
    status=1
  fi
}
check 'plain' 'plain'
check 'a&b' 'a&amp;b'
check '<tag>' '&lt;tag&gt;'
check 'say "hi"' 'say &quot;hi&quot;'
check '&amp;' '&amp;amp;'

write_connections_file "$dir" 'R&D "main"' 127.0.0.1 2121 'u<1>' 'AUTH TLS SECURE' false
expected='    <connection session="R&amp;D &quot;main&quot;" host="127.0.0.1" port="2121" username="u&lt;1&gt;" password="" type="AUTH TLS SECURE" global="false" />'
if ! grep -qxF -- "$expected" "$dir/kestrel_connections.xml"; then
  echo "the record is not escaped:"
  cat "$dir/kestrel_connections.xml"
  status=1
fi

# A second record goes inside the same list, the first one kept.
add_connection_record "$dir" second 127.0.0.2 21 bob 'No security' false
if [ "$(grep -c '<connection ' "$dir/kestrel_connections.xml")" != 2 ] ||
  ! grep -qxF -- "$expected" "$dir/kestrel_connections.xml" ||
  [ "$(tail -n 2 "$dir/kestrel_connections.xml" | head -n 1)" != '    <connection session="second" host="127.0.0.2" port="21" username="bob" password="" type="No security" global="false" />' ] ||
  [ "$(tail -n 1 "$dir/kestrel_connections.xml")" != '</connections>' ]; then
  echo "the second record is not added inside the list:"
  cat "$dir/kestrel_connections.xml"
  status=1
fi
exit $status
