# shellcheck shell=bash
# Sourced by the scripts that write the plugin's connections file for a
# demo or a test (scripts/demo.sh, scripts/doublecmd/lib.sh): one record,
# every value escaped as an XML attribute.

# xml_escape TEXT: TEXT as an XML attribute value. The replacements are
# quoted: unquoted, bash 5.2 reads "&" in them as the matched text.
xml_escape() {
  local s=$1
  s=${s//&/'&amp;'}
  s=${s//</'&lt;'}
  s=${s//>/'&gt;'}
  s=${s//\"/'&quot;'}
  printf '%s' "$s"
}

# write_connections_file DIR SESSION HOST PORT USER TYPE GLOBAL: the plugin's
# connections file in DIR with one connection. The password is left empty:
# the plugin then asks for it at login, and no secret is written in clear.
write_connections_file() {
  local dir=$1 session host port user type global
  session=$(xml_escape "$2"); host=$(xml_escape "$3"); port=$(xml_escape "$4")
  user=$(xml_escape "$5"); type=$(xml_escape "$6"); global=$(xml_escape "$7")
  mkdir -p "$dir"
  cat >"$dir/kestrel_connections.xml" <<XML
<?xml version="1.0" ?>
<connections>
    <connection session="$session" host="$host" port="$port" username="$user" password="" type="$type" global="$global" />
</connections>
XML
}
