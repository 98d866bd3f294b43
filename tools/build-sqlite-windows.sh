#!/usr/bin/env bash
# SQLite for the Windows build: the amalgamation (the whole library as one C
# file) made from Debian's own sqlite3 source package, Debian's patches
# applied, and cross-compiled static with MinGW-w64 into the dependency
# prefix (lib/libsqlite3.a, include/sqlite3.h, lib/pkgconfig/sqlite3.pc).
# Made once per source version, build flags and compiler; the result is
# kept in the dependency cache beside the other libraries and copied from
# there by later builds.
# Usage: tools/build-sqlite-windows.sh PREFIX
set -euo pipefail
PREFIX="$(realpath -m "${1:?uso: build-sqlite-windows.sh PREFIXO}")"
CACHE_ROOT="${ORV_WIN_DEPS_CACHE:-/var/cache/orvalen-win-deps}"
TRIPLET=x86_64-w64-mingw32
CC="$TRIPLET-gcc-posix"
AR="$TRIPLET-gcc-ar-posix"
# Thread-safe (the window records from a background thread), no loadable
# extensions (nothing outside the program runs inside it), double-quoted
# strings refused as identifiers (a typo in our SQL fails loudly).
CFLAGS=(-O2 -DSQLITE_THREADSAFE=1 -DSQLITE_OMIT_LOAD_EXTENSION=1 -DSQLITE_DQS=0)

log() { echo "build-sqlite-windows: $*"; }

need_deb_src() {
  # apt-get source needs deb-src entries: the archives the machine already
  # uses for binaries, so no host is named here.
  if grep -rqsE '^\s*(deb-src\s|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/; then return; fi
  local dst=/etc/apt/sources.list.d/orvalen-deb-src sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed -E 's/^Types:\s*deb\s*$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources | $sudo tee "$dst.sources" >/dev/null
  fi
  if [ -f /etc/apt/sources.list ] && grep -qE '^\s*deb\s' /etc/apt/sources.list; then
    sed -nE 's/^\s*deb(\s)/deb-src\1/p' /etc/apt/sources.list | $sudo tee "$dst.list" >/dev/null
  fi
  $sudo apt-get update -qq
}

write_pc() {
  mkdir -p "$PREFIX/lib/pkgconfig"
  cat >"$PREFIX/lib/pkgconfig/sqlite3.pc" <<EOF
prefix=$PREFIX
Name: SQLite
Description: SQL database engine (amalgamation from Debian's sqlite3 source)
Version: $1
Libs: -L\${prefix}/lib -lsqlite3
Cflags: -I\${prefix}/include
EOF
}

build() {
  need_deb_src
  local work
  work="$(mktemp -d "${TMPDIR:-/tmp}/orv-sqlite.XXXXXX")"
  (cd "$work" && apt-get source -qq --download-only sqlite3 >/dev/null 2>&1) ||
    { log "não foi possível baixar o pacote-fonte sqlite3"; exit 1; }
  local dsc
  dsc="$(compgen -G "$work/sqlite3_*.dsc" | head -1)" || true
  [ -n "$dsc" ] || { log "pacote-fonte sqlite3 sem .dsc"; exit 1; }
  # dpkg-source applies Debian's patches (its security fixes among them).
  dpkg-source --no-check -x "$dsc" "$work/src" >/dev/null
  # The amalgamation is generated on this machine (its C compiler and tclsh).
  mkdir -p "$work/src/_amal"
  (cd "$work/src/_amal" && ../configure --disable-tcl >/dev/null && make -j2 sqlite3.c >/dev/null)
  "$CC" "${CFLAGS[@]}" -c "$work/src/_amal/sqlite3.c" -o "$work/sqlite3.o"
  mkdir -p "$PREFIX/lib" "$PREFIX/include"
  rm -f "$PREFIX/lib/libsqlite3.a"
  "$AR" rcs "$PREFIX/lib/libsqlite3.a" "$work/sqlite3.o"
  cp "$work/src/_amal/sqlite3.h" "$PREFIX/include/"
  sed -n 's/^#define SQLITE_VERSION *"\(.*\)"/\1/p' "$PREFIX/include/sqlite3.h" >"$PREFIX/.orv-sqlite-version"
  rm -rf "$work"
}

VERSION="$(apt-cache showsrc sqlite3 2>/dev/null | awk '/^Version:/ {print $2}' | sort -rV | head -1)"
KEY="$( { declare -f build; echo "$VERSION ${CFLAGS[*]}"; "$CC" --version | head -1; } | sha256sum | cut -c1-16)"
STAMP="$PREFIX/.orv-sqlite-$KEY"
CACHED="$CACHE_ROOT/sqlite-$KEY"

if [ -e "$STAMP" ] && [ -e "$PREFIX/lib/libsqlite3.a" ]; then
  log "SQLite reaproveitado ($PREFIX)"
elif [ -e "$CACHED/lib/libsqlite3.a" ]; then
  log "SQLite copiado do cache ($CACHED)"
  mkdir -p "$PREFIX/lib" "$PREFIX/include"
  cp "$CACHED/lib/libsqlite3.a" "$PREFIX/lib/"
  cp "$CACHED/include/sqlite3.h" "$PREFIX/include/"
  cp "$CACHED/.orv-sqlite-version" "$PREFIX/"
  touch "$STAMP"
else
  log "compilando o SQLite (amálgama do pacote-fonte sqlite3 $VERSION)"
  start=$SECONDS
  build
  touch "$STAMP"
  log "SQLite pronto em $((SECONDS - start)) s"
  # Best effort: later clones on this machine start from the cache.
  if mkdir -p "$CACHE_ROOT" 2>/dev/null; then
    rm -rf "$CACHED.tmp" && mkdir -p "$CACHED.tmp/lib" "$CACHED.tmp/include" &&
      cp "$PREFIX/lib/libsqlite3.a" "$CACHED.tmp/lib/" && cp "$PREFIX/include/sqlite3.h" "$CACHED.tmp/include/" &&
      cp "$PREFIX/.orv-sqlite-version" "$CACHED.tmp/" &&
      rm -rf "$CACHED" && mv "$CACHED.tmp" "$CACHED" || true
  fi
fi
# The pkg-config file names this prefix, wherever the library came from.
write_pc "$(cat "$PREFIX/.orv-sqlite-version")"
