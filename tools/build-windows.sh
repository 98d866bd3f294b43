#!/usr/bin/env bash
# Builds the Windows x86-64 program and its Windows tests on this Linux
# machine with Debian's MinGW-w64 (posix threads):
#  1. the libraries it needs (GLFW, libepoxy, PCRE2, libb2, fmt, GoogleTest)
#     from Debian's own source packages, static, into a prefix inside the
#     build folder ("deps"); a prefix made by the same script and compiler is
#     reused, from the build folder or from a cache outside the clone;
#  2. orvalen-teste-gpu.exe (static: no MinGW DLL beside it) and the test
#     programs, with the project's own CMake files and the toolchain file.
# Qt and poppler have no MinGW build here: this build leaves out the window
# and the poppler reader, as the program does wherever they are missing.
# Usage: tools/build-windows.sh [build folder, default "build"]
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="$(realpath -m "${1:-${BUILD_DIR:-build}}")"
case "$BUILD" in /*) ;; *) BUILD="$ROOT/$BUILD" ;; esac
[ -d "$BUILD" ] || mkdir -p "$BUILD"
OUT="$BUILD/windows"
PREFIX="$OUT/deps"
CACHE_ROOT="${ORV_WIN_DEPS_CACHE:-/var/cache/orvalen-win-deps}"
JOBS="$(nproc)"
TRIPLET=x86_64-w64-mingw32
CC="$TRIPLET-gcc-posix"
CXX="$TRIPLET-g++-posix"
PACKAGES=(glfw3 libepoxy pcre2 libb2 fmtlib googletest)

log() { echo "build-windows: $*"; }

enable_deb_src() {
  # apt-get source needs deb-src entries: the same archives the machine
  # already uses for binaries, so no host is named here.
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

# Downloads a source package and unpacks its upstream tarball into src/$1.
fetch() {
  local pkg="$1" dl="$OUT/src/dl-$1"
  rm -rf "$dl" "$OUT/src/$pkg"
  mkdir -p "$dl"
  # A version the archive lists but no longer serves falls back to the
  # other versions it knows, newest first.
  if ! (cd "$dl" && apt-get source -qq --download-only "$pkg" >/dev/null 2>&1) ||
     ! compgen -G "$dl/*.orig.tar.*" >/dev/null; then
    local v
    for v in $(apt-cache showsrc "$pkg" | awk '/^Version:/ {print $2}' | sort -rV); do
      rm -f "$dl"/*
      if (cd "$dl" && apt-get source -qq --download-only "$pkg=$v" >/dev/null 2>&1); then break; fi
    done
  fi
  local tarball
  tarball="$(compgen -G "$dl/*.orig.tar.*" | head -1)" || true
  [ -n "$tarball" ] || { log "não foi possível baixar o pacote-fonte $pkg"; exit 1; }
  mkdir -p "$OUT/src/$pkg"
  tar xf "$tarball" -C "$OUT/src/$pkg" --strip-components=1
}

cmake_dep() {
  local pkg="$1"
  shift
  cmake -S "$OUT/src/$pkg" -B "$OUT/src/$pkg/_build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" -DORV_WIN_PREFIX="$PREFIX" \
    -DCMAKE_INSTALL_PREFIX="$PREFIX" -DCMAKE_INSTALL_LIBDIR=lib -DBUILD_SHARED_LIBS=OFF "$@" >/dev/null
  cmake --build "$OUT/src/$pkg/_build" -j "$JOBS" >/dev/null
  cmake --install "$OUT/src/$pkg/_build" >/dev/null
}

build_deps() {
  enable_deb_src
  rm -rf "$PREFIX"
  mkdir -p "$PREFIX/include" "$PREFIX/lib/pkgconfig"
  local p
  for p in "${PACKAGES[@]}"; do fetch "$p"; done

  log "GLFW"
  cmake_dep glfw3 -DGLFW_BUILD_EXAMPLES=OFF -DGLFW_BUILD_TESTS=OFF -DGLFW_BUILD_DOCS=OFF
  log "PCRE2"
  cmake_dep pcre2 -DPCRE2_BUILD_PCRE2_8=ON -DPCRE2_BUILD_PCRE2_16=OFF -DPCRE2_BUILD_PCRE2_32=OFF \
    -DPCRE2_SUPPORT_UNICODE=ON -DPCRE2_SUPPORT_JIT=OFF -DPCRE2_BUILD_PCRE2GREP=OFF -DPCRE2_BUILD_TESTS=OFF
  log "fmt"
  cmake_dep fmtlib -DFMT_DOC=OFF -DFMT_TEST=OFF -DFMT_INSTALL=ON
  log "GoogleTest"
  cmake_dep googletest -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON -Dgtest_force_shared_crt=ON

  log "libepoxy"
  cat >"$OUT/src/meson-cross.txt" <<EOF
[binaries]
c = '$CC'
ar = '$TRIPLET-gcc-ar-posix'
strip = '$TRIPLET-strip'
windres = '$TRIPLET-windres'
pkgconfig = 'pkg-config'
[host_machine]
system = 'windows'
cpu_family = 'x86_64'
cpu = 'x86_64'
endian = 'little'
EOF
  PKG_CONFIG_LIBDIR="$PREFIX/lib/pkgconfig" meson setup "$OUT/src/libepoxy/_build" "$OUT/src/libepoxy" \
    --cross-file "$OUT/src/meson-cross.txt" --prefix "$PREFIX" --libdir lib --buildtype release \
    -Ddefault_library=static -Ddocs=false -Dtests=false -Dglx=no -Degl=no -Dx11=false >/dev/null
  ninja -C "$OUT/src/libepoxy/_build" -j "$JOBS" install >/dev/null

  # libb2's source package carries no generated configure script; its
  # portable (non-dispatching) build is four C files, compiled here directly.
  log "libb2"
  local b2="$OUT/src/libb2/src" objs=()
  # What configure would have found: a little-endian target.
  echo '#define NATIVE_LITTLE_ENDIAN 1' >"$b2/config.h"
  for p in blake2b blake2s blake2bp blake2sp; do
    "$CC" -O2 -DSUFFIX= -I"$b2" -c "$b2/$p.c" -o "$b2/$p.o"
    objs+=("$b2/$p.o")
  done
  "$TRIPLET-gcc-ar-posix" rcs "$PREFIX/lib/libb2.a" "${objs[@]}"
  cp "$b2/blake2.h" "$PREFIX/include/"
  cat >"$PREFIX/lib/pkgconfig/libb2.pc" <<EOF
prefix=$PREFIX
Name: libb2
Description: BLAKE2 hash functions
Version: 0.98.1
Libs: -L\${prefix}/lib -lb2
Cflags: -I\${prefix}/include
EOF

  # The header-only libraries are the build machine's own Debian packages.
  cp -r /usr/include/nlohmann /usr/include/CLI "$PREFIX/include/"

  rm -rf "$OUT/src"
}

# The prefix depends on the steps above, the toolchain file and the compiler.
KEY="$( { declare -f enable_deb_src fetch cmake_dep build_deps; echo "${PACKAGES[*]}"
          cat "$ROOT/cmake/mingw-w64-x86_64.cmake"; "$CXX" --version | head -1; } | sha256sum | cut -c1-16)"
STAMP="$PREFIX/.orv-deps-$KEY"

if [ -e "$STAMP" ]; then
  log "dependências reaproveitadas ($PREFIX)"
elif [ -e "$CACHE_ROOT/$KEY/.orv-deps-$KEY" ]; then
  log "dependências copiadas do cache ($CACHE_ROOT/$KEY)"
  rm -rf "$PREFIX"
  mkdir -p "$OUT"
  cp -a "$CACHE_ROOT/$KEY" "$PREFIX"
  # The pkg-config files (and pcre2-config) name the folder the prefix was
  # built in: point them at this one.
  made_in="$(sed -n 's/^prefix=//p' "$PREFIX/lib/pkgconfig/glfw3.pc" | head -1)"
  if [ -n "$made_in" ] && [ "$made_in" != "$PREFIX" ]; then
    grep -rlF "$made_in" "$PREFIX/lib/pkgconfig" "$PREFIX/lib/cmake" "$PREFIX/bin" 2>/dev/null |
      while IFS= read -r f; do sed -i "s|$made_in|$PREFIX|g" "$f"; done || true
  fi
else
  log "compilando as dependências a partir dos pacotes-fonte do Debian"
  start=$SECONDS
  build_deps
  touch "$STAMP"
  log "dependências prontas em $((SECONDS - start)) s"
  # Best effort: a later clone on this machine starts from the cache.
  if mkdir -p "$CACHE_ROOT" 2>/dev/null; then
    rm -rf "$CACHE_ROOT/$KEY.tmp" && cp -a "$PREFIX" "$CACHE_ROOT/$KEY.tmp" &&
      rm -rf "$CACHE_ROOT/$KEY" && mv "$CACHE_ROOT/$KEY.tmp" "$CACHE_ROOT/$KEY" || true
  fi
fi

bash "$ROOT/tools/build-sqlite-windows.sh" "$PREFIX"

log "programa e testes do Windows"
start=$SECONDS
cmake -S "$ROOT" -B "$OUT/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" -DORV_WIN_PREFIX="$PREFIX" \
  -DORV_WITH_QT=OFF -DORV_BUILD_BENCH=OFF -DORV_BUILD_TESTS=ON >/dev/null
cmake --build "$OUT/build" -j "$JOBS" --target orvalen-teste-gpu orv_windows_tests
log "pronto em $((SECONDS - start)) s: $OUT/build/gpu_benchmark/entry/orvalen-teste-gpu.exe"
