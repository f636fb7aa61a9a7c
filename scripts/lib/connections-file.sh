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

# connection_record SESSION HOST PORT USER TYPE GLOBAL: one record's line.
connection_record() {
  local session host port user type global
  session=$(xml_escape "$1"); host=$(xml_escape "$2"); port=$(xml_escape "$3")
  user=$(xml_escape "$4"); type=$(xml_escape "$5"); global=$(xml_escape "$6")
  printf '    <connection session="%s" host="%s" port="%s" username="%s" password="" type="%s" global="%s" />\n' \
    "$session" "$host" "$port" "$user" "$type" "$global"
}

# write_connections_file DIR SESSION HOST PORT USER TYPE GLOBAL: the plugin's
# connections file in DIR with one connection. The password is left empty:
# the plugin then asks for it at login, and no secret is written in clear.
write_connections_file() {
  local dir=$1; shift
  mkdir -p "$dir"
  {
    printf '<?xml version="1.0" ?>\n<connections>\n'
    connection_record "$@"
    printf '</connections>\n'
  } >"$dir/kestrel_connections.xml"
}

# add_connection_record DIR SESSION HOST PORT USER TYPE GLOBAL: one more
# connection in the file that write_connections_file wrote in DIR.
add_connection_record() {
  local file=$1/kestrel_connections.xml; shift
  local record
  record=$(connection_record "$@")
  sed -i '/^<\/connections>$/d' "$file"
  printf '%s\n</connections>\n' "$record" >>"$file"
}
