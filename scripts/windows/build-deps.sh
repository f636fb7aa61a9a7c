#!/usr/bin/env bash
# Builds the static Windows x64 dependency prefix (OpenSSL, ACE + ACE_SSL,
# wxMSW, TinyXML) from Debian 12 source packages with the MinGW-w64 posix
# toolchain, and caches it outside the work tree.
#
#   build-deps.sh                 build if needed; prints the prefix path last
#   build-deps.sh --print-prefix  print the prefix path for this key and exit
#
# The prefix lives at ${KESTREL_CACHE:-/var/cache/kestrel}/win-prefix-<key>,
# where <key> hashes this script, versions.env, the patches beside it and the
# cross compiler's version. A prefix exists only when it is complete: it is
# staged in a work directory and renamed into place as the last step.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
triplet=x86_64-w64-mingw32
cache=${KESTREL_CACHE:-/var/cache/kestrel}
jobs=$(nproc)

# shellcheck source=versions.env
. "$here/versions.env"

log() { echo "build-deps: $*" >&2; }
die() { echo "build-deps: error: $*" >&2; exit 1; }

# First line of `g++ --version`. Read whole, not through `head`: with
# pipefail, a compiler killed by SIGPIPE would fail the script at random.
compiler_version() {
  local out
  out=$("$triplet-g++" --version 2>/dev/null) || return 1
  echo "${out%%$'\n'*}"
}

compute_key() {
  local compiler
  compiler=$(compiler_version) ||
    die "$triplet-g++ not found; run scripts/windows/install-toolchain.sh"
  {
    for f in "$here/build-deps.sh" "$here/versions.env" "$here"/*.patch; do
      printf '%s\n' "$(basename "$f")"
      cat "$f"
    done
    printf 'compiler %s\n' "$compiler"
  } | sha256sum | cut -c1-16
}

key=$(compute_key)
prefix=$cache/win-prefix-$key
complete_mark=$prefix/.kestrel-prefix-complete

if [ "${1:-}" = "--print-prefix" ]; then
  echo "$prefix"
  exit 0
fi
[ $# -eq 0 ] || die "unknown argument: $1"

if [ -f "$complete_mark" ]; then
  log "prefix is up to date: $prefix"
  echo "$prefix"
  exit 0
fi

[[ "$("$triplet-g++" -v 2>&1)" == *"Thread model: posix"* ]] ||
  die "$triplet-g++ is not the posix thread variant; run scripts/windows/install-toolchain.sh"

mkdir -p "$cache" 2>/dev/null || die "cannot create cache dir $cache (set KESTREL_CACHE to a writable dir)"
[ -w "$cache" ] || die "cache dir $cache is not writable (set KESTREL_CACHE to a writable dir)"

# Two builders of the same key (parallel CI jobs, two shells) must not race on
# the rename; the second one waits and then finds the prefix complete.
exec 9>"$cache/.win-prefix.lock"
flock 9
if [ -f "$complete_mark" ]; then
  log "prefix was completed by another build: $prefix"
  echo "$prefix"
  exit 0
fi

logdir=$cache/logs/win-prefix-$key
# A fixed name (safe under the lock) keeps __FILE__ strings that ACE and wx
# leave in the libraries the same from build to build.
work=$cache/build-$key
stage=$work/stage
staged_prefix=$stage$prefix
src=$work/src
rm -rf "$logdir" "$work"
mkdir -p "$logdir" "$src" "$staged_prefix"

cleanup() {
  if [ -n "${KESTREL_KEEP_WORK:-}" ]; then
    log "keeping work dir $work"
  else
    rm -rf "$work"
  fi
}
trap cleanup EXIT

# Runs one named step with its output in its own log. The step body runs in a
# subshell outside any condition so that `set -e` stays in force inside it.
step() {
  local name=$1; shift
  local logfile=$logdir/$name.log
  local started=$SECONDS rc
  log "$name ..."
  set +e
  ( set -euo pipefail; "$@" ) >"$logfile" 2>&1
  rc=$?
  set -e
  if [ "$rc" -ne 0 ]; then
    echo "build-deps: error: step '$name' failed (exit $rc); log: $logfile" >&2
    tail -n 25 "$logfile" >&2
    exit 1
  fi
  log "$name done in $((SECONDS - started)) s"
}

# --- sources -------------------------------------------------------------

# A private apt configuration holding only deb-src entries derived from the
# machine's Debian mirror: the system's sources and package lists stay as
# they are, and the entry disappears with the work dir.
apt_dir=$work/apt
apt_opts=(
  -o "Dir::Etc::SourceList=$apt_dir/sources.list"
  -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
  -o "Dir::State::Lists=$apt_dir/lists"
  -o "Dir::Cache=$apt_dir/cache"
)
if [ "$(id -u)" -eq 0 ]; then
  # Downloads into a root-owned dir; the _apt sandbox user could not write it.
  apt_opts+=(-o APT::Sandbox::User=root)
fi

write_deb_src_entries() {
  local codename
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  [ -n "$codename" ] || die "cannot read VERSION_CODENAME from /etc/os-release"
  mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
  : >"$apt_dir/sources.list"
  local f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    grep -E "^deb[[:space:]].*[[:space:]]$codename(-[a-z]+)?([[:space:]]|$)" "$f" |
      sed 's/^deb[[:space:]]/deb-src /' >>"$apt_dir/sources.list" || true
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk -v codename="$codename" '
      BEGIN { RS = ""; ORS = "\n\n" }
      /(^|\n)Types:[^\n]*deb/ && $0 ~ ("(^|\n)Suites:[^\n]*" codename) &&
      !/(^|\n)Enabled:[ \t]*no/ {
        sub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src"); print
      }' "$f" >>"$apt_dir/sources.list.d/kestrel-deb-src.sources"
  done
  if ! grep -q . "$apt_dir/sources.list" &&
     ! grep -q . "$apt_dir/sources.list.d/kestrel-deb-src.sources" 2>/dev/null; then
    echo "no Debian '$codename' entry found in /etc/apt sources" >&2
    return 1
  fi
  cat "$apt_dir/sources.list" "$apt_dir"/sources.list.d/* 2>/dev/null
}

fetch_sources() {
  write_deb_src_entries
  apt-get "${apt_opts[@]}" update
  cd "$src"
  local pkgver
  for pkgver in "openssl=$OPENSSL_VERSION" "ace=$ACE_VERSION" \
                "wxwidgets3.2=$WXWIDGETS_VERSION" "tinyxml=$TINYXML_VERSION"; do
    # Without --only-source apt resolves "ace" to an unrelated binary package.
    if ! apt-get "${apt_opts[@]}" source --only-source "$pkgver"; then
      echo "cannot fetch pinned source $pkgver; pin a downloadable version in versions.env" >&2
      return 1
    fi
  done
  rm -rf "$apt_dir"
}

src_dir() { # name-prefix -> the unpacked source dir
  local d
  d=$(find "$src" -mindepth 1 -maxdepth 1 -type d -name "$1-*" | head -n 1)
  [ -n "$d" ] || { echo "unpacked source $1-* not found in $src" >&2; return 1; }
  echo "$d"
}

# --- OpenSSL -------------------------------------------------------------

build_openssl() {
  cd "$(src_dir openssl)"
  # OPENSSLDIR is where a Windows process looks for openssl.cnf. A path built
  # from our Unix prefix would resolve to a directory any user may create on
  # the current drive; OpenSSL's own Windows default needs admin rights.
  ./Configure mingw64 --cross-compile-prefix="$triplet-" \
    --prefix="$prefix" --libdir=lib \
    --openssldir="C:/Program Files/Common Files/SSL" \
    no-shared no-module no-tests no-legacy
  make -j"$jobs" build_libs
  make install_dev DESTDIR="$stage"
}

# --- ACE + ACE_SSL -------------------------------------------------------

build_ace() {
  local ace_root
  ace_root=$(src_dir ace)
  cd "$ace_root"
  # ACE_SSL casts ACE_HANDLE (a pointer on Win64) straight to int.
  patch -p1 <"$here/ace-ssl-handle-cast.patch"

  cat >ace/config.h <<'CONFIG'
#ifndef KESTREL_ACE_CONFIG_H
#define KESTREL_ACE_CONFIG_H
// Static libraries linked into a DLL: no import decorations, and no object
// manager constructed before main (a DLL has none); the plugin calls
// ACE::init()/ACE::fini() itself.
#define ACE_AS_STATIC_LIBS 1
#define ACE_DOESNT_INSTANTIATE_NONSTATIC_OBJECT_MANAGER 1
// ACE_INET_Addr's layout depends on this: it must be the same in ACE and in
// every consumer, so it lives here and not on ACE's compile line only.
#ifndef ACE_HAS_IPV6
#  define ACE_HAS_IPV6 1
#endif
// <wincrypt.h> #defines X509_NAME and other names that OpenSSL's headers
// #undef when they see it first; included later it breaks them.
#ifndef WIN32_LEAN_AND_MEAN
#  define WIN32_LEAN_AND_MEAN
#endif
#include <winsock2.h>
#include <windows.h>
#include <wincrypt.h>
#include "ace/config-win32.h"
#endif
CONFIG

  cat >include/makeinclude/platform_macros.GNU <<MACROS
CROSS_COMPILE = $triplet-
static_libs_only = 1
shared_libs = 0
static_libs = 1
debug = 0
optimize = 1
ssl = 1
ipv6 = 1
SSL_ROOT = $staged_prefix
PLATFORM_SSL_LIBS = -lssl -lcrypto -lcrypt32 -lws2_32 -lgdi32 -luser32 -ladvapi32
include \$(ACE_ROOT)/include/makeinclude/platform_mingw32.GNU
MACROS

  # Debian's tarball ships no GNU makefiles; generate only ACE and ACE_SSL.
  printf 'workspace {\n  ace/ace.mpc\n  ace/SSL/ssl.mpc\n}\n' >kestrel.mwc
  export ACE_ROOT=$ace_root MPC_ROOT=$ace_root/MPC
  perl bin/mwc.pl -type gnuace -features ssl=1,ipv6=1 kestrel.mwc
  make -j"$jobs" -C ace
  make -j"$jobs" -C ace/SSL
  # ACE's install recipe edits files of its data install (share/ace, 1.6 MB
  # with the licence) unconditionally, so that part cannot be left out.
  make -C ace install INSTALL_PREFIX="$prefix" DESTDIR="$stage"
  make -C ace/SSL install INSTALL_PREFIX="$prefix" DESTDIR="$stage"
}

# --- wxWidgets (MSW) -----------------------------------------------------

# Only what the plugin's dialogs use. MSW's dialogs need ole and dataobj;
# menus only build together with menubar; accessibility needs more of OLE
# than we enable. Debian's +dfsg source bundles no image/zip/xml libraries.
wx_options=(
  --host="$triplet" --with-msw
  --disable-shared --enable-monolithic --enable-unicode
  --disable-all-features --disable-tests --disable-sys-libs
  --enable-button --enable-checkbox --enable-choice --enable-combobox
  --enable-listbox --enable-textctrl
  --enable-stattext --enable-statbox --enable-statline --enable-statbmp
  --enable-validators --enable-tooltips --enable-uxtheme
  --enable-ole --enable-dataobj --enable-menus --enable-menubar --enable-msgdlg
  # Required by the above through wx's own consistency checks, or by MSW
  # sources that do not build without them (wx/uilocale.h needs intl, intl
  # needs file and ffile).
  --enable-log --enable-threads --enable-timer --enable-variant
  --enable-dynlib --enable-longlong --enable-image --enable-wxdib
  --enable-regkey --enable-streams --enable-intl --enable-file --enable-ffile
  --without-libpng --without-libjpeg --without-libtiff --without-libjbig
  --without-libxpm --without-libmspack --without-zlib --without-expat
  --without-regex --without-liblzma --without-libcurl --without-nanosvg
  --without-opengl --without-sdl --without-cairo
  --disable-svg --disable-accessibility
)

build_wx() {
  local wx_src
  wx_src=$(src_dir wxwidgets3.2)
  mkdir -p "$work/wx-build"
  cd "$work/wx-build"
  # Keep the host's pkg-config data out of a cross build.
  PKG_CONFIG_LIBDIR=/nonexistent "$wx_src/configure" --prefix="$prefix" "${wx_options[@]}"
  make -j"$jobs"
  make install DESTDIR="$stage"
}

# --- TinyXML -------------------------------------------------------------

build_tinyxml() {
  cd "$(src_dir tinyxml)"
  local f
  for f in tinyxml tinystr tinyxmlerror tinyxmlparser; do
    "$triplet-g++" -O2 -DTIXML_USE_STL -c "$f.cpp" -o "$f.o" &
  done
  wait
  for f in tinyxml tinystr tinyxmlerror tinyxmlparser; do
    [ -f "$f.o" ] || { echo "$f.cpp did not compile" >&2; return 1; }
  done
  "$triplet-ar" rcs libtinyxml.a tinyxml.o tinystr.o tinyxmlerror.o tinyxmlparser.o
  install -m 644 libtinyxml.a "$staged_prefix/lib/"
  install -m 644 tinyxml.h tinystr.h "$staged_prefix/include/"
}

# --- finish --------------------------------------------------------------

finish_prefix() {
  # Build-time references to the staging dir (pkg-config files, ACE_SSL's
  # SSL_ROOT) must name the final prefix.
  grep -rlI --null -F "$stage" "$staged_prefix" | xargs -0 -r sed -i "s|$stage||g"
  local lib
  for lib in libssl.a libcrypto.a libACE.a libACE_SSL.a libtinyxml.a; do
    [ -f "$staged_prefix/lib/$lib" ] || { echo "missing $lib" >&2; return 1; }
  done
  ls "$staged_prefix"/lib/libwx_mswu-3.2-*.a >/dev/null
  [ -f "$staged_prefix/include/ace/config.h" ] || { echo "missing ace/config.h" >&2; return 1; }
  {
    echo "key=$key"
    grep -v '^#' "$here/versions.env"
    echo "compiler=$(compiler_version)"
  } >"$staged_prefix/kestrel-prefix-versions.txt"
}

total_started=$SECONDS
log "building prefix $prefix (logs: $logdir)"
step fetch-sources fetch_sources
step openssl build_openssl
step ace build_ace
step wxwidgets build_wx
step tinyxml build_tinyxml
step finish finish_prefix

# The completeness mark is written before the rename, so whatever carries the
# final name is complete; a leftover directory of that name (from a build of
# an older version of this script) is replaced.
touch "$staged_prefix/.kestrel-prefix-complete"
rm -rf "$prefix"
mv "$staged_prefix" "$prefix"
log "prefix ready in $((SECONDS - total_started)) s: $prefix"
echo "$prefix"
