#!/usr/bin/env bash
# Builds the Windows x86-64 program and its Windows tests on this Linux
# machine with Debian's MinGW-w64 (posix threads):
#  1. the libraries it needs, from Debian's own source packages (with
#     Debian's patches), static, in groups that each have a prefix of their
#     own inside the build folder ("deps/<group>"):
#       base     GLFW, libepoxy, PCRE2, libb2, fmt, GoogleTest
#       sqlite   SQLite (the shop's history), from its generated amalgamation
#       qt       Qt 6 (qtbase: Core, Gui, Widgets, Test, the Windows plugins)
#       poppler  FreeType and poppler's core (the service-order reader)
#     A group's prefix made by the same steps and compiler is reused, from
#     the build folder or from a cache outside the clone; a new group is one
#     more entry in DEP_GROUPS and a build_<group> function;
#  2. orvalen-teste-gpu.exe (the window, double-click) and its console twin
#     orvalen-teste-gpu.com, static (no DLL beside them), and the Windows test
#     programs, with the project's own CMake files and the toolchain file.
# Usage: tools/build-windows.sh [build folder, default "build"]
# ORV_WIN_JOBS (default: all processors) and ORV_QT_JOBS (default the same)
# bound the parallel compilations.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="$(realpath -m "${1:-${BUILD_DIR:-build}}")"
[ -d "$BUILD" ] || mkdir -p "$BUILD"
OUT="$BUILD/windows"
DEPS="$OUT/deps"
CACHE_ROOT="${ORV_WIN_DEPS_CACHE:-/var/cache/orvalen-win-deps}"
JOBS="${ORV_WIN_JOBS:-$(nproc)}"
QT_JOBS="${ORV_QT_JOBS:-$JOBS}"
TRIPLET=x86_64-w64-mingw32
CC="$TRIPLET-gcc-posix"
CXX="$TRIPLET-g++-posix"
TOOLCHAIN="$ROOT/cmake/mingw-w64-x86_64.cmake"
DEP_GROUPS=(base sqlite qt poppler)
base_PACKAGES=(glfw3 libepoxy pcre2 libb2 fmtlib googletest)
sqlite_PACKAGES=(sqlite3)
qt_PACKAGES=(qt6-base)
poppler_PACKAGES=(freetype poppler)

log() { echo "build-windows: $*"; }
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

enable_deb_src() {
  # apt-get source needs deb-src entries: the same archives the machine
  # already uses for binaries, so no host is named here.
  if grep -rqsE '^\s*(deb-src\s|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/; then return; fi
  local dst=/etc/apt/sources.list.d/orvalen-deb-src
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed -E 's/^Types:\s*deb\s*$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources | $SUDO tee "$dst.sources" >/dev/null
  fi
  if [ -f /etc/apt/sources.list ] && grep -qE '^\s*deb\s' /etc/apt/sources.list; then
    sed -nE 's/^\s*deb(\s)/deb-src\1/p' /etc/apt/sources.list | $SUDO tee "$dst.list" >/dev/null
  fi
  $SUDO apt-get update -qq
}

# Package lists a few weeks old name versions that a Debian point release
# has since replaced on the mirrors: refreshed once, when a download fails.
LISTS_REFRESHED=0
refresh_lists() {
  ((LISTS_REFRESHED)) && return 1
  LISTS_REFRESHED=1
  log "atualizando as listas de pacotes (apt-get update)"
  $SUDO apt-get update -qq
}

# Downloads source package $1 (optionally "=version") into folder $2.
download() {
  rm -rf "$2" && mkdir -p "$2"
  (cd "$2" && apt-get source -qq --download-only "$1" >/dev/null 2>&1) && compgen -G "$2/*.dsc" >/dev/null
}

# Downloads a source package and unpacks it, Debian's patches applied, into
# src/$1.
fetch() {
  local pkg="$1" dl="$OUT/src/dl-$1"
  rm -rf "$OUT/src/$pkg"
  if ! download "$pkg" "$dl" && ! { refresh_lists && download "$pkg" "$dl"; }; then
    # A version the lists still name but the archive no longer serves:
    # the other versions it knows, newest first.
    local v ok=0
    for v in $(apt-cache showsrc "$pkg" | awk '/^Version:/ {print $2}' | sort -rVu); do
      if download "$pkg=$v" "$dl"; then ok=1; break; fi
    done
    ((ok)) || { log "não foi possível baixar o pacote-fonte $pkg"; exit 1; }
  fi
  dpkg-source -x "$(compgen -G "$dl/*.dsc" | head -1)" "$OUT/src/$pkg" >"$dl.log" 2>&1 ||
    { cat "$dl.log"; log "não foi possível extrair o pacote-fonte $pkg"; exit 1; }
  rm -rf "$dl" "$dl.log"
}

# Configures, builds and installs a CMake project from src/$1 into prefix $2.
cmake_dep() {
  local pkg="$1" prefix="$2"
  shift 2
  cmake -S "$OUT/src/$pkg" -B "$OUT/src/$pkg/_build" -G Ninja -Wno-dev -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DORV_WIN_PREFIX="$prefix" \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib -DBUILD_SHARED_LIBS=OFF "$@" \
    >"$OUT/src/$pkg.log" 2>&1 || { tail -30 "$OUT/src/$pkg.log"; exit 1; }
  cmake --build "$OUT/src/$pkg/_build" -j "$JOBS" >>"$OUT/src/$pkg.log" 2>&1 ||
    { grep -B2 -A12 -m3 'FAILED\|error:' "$OUT/src/$pkg.log"; exit 1; }
  cmake --install "$OUT/src/$pkg/_build" >/dev/null
}

build_base() {
  local prefix="$1" p
  mkdir -p "$prefix/include" "$prefix/lib/pkgconfig"
  log "GLFW"
  cmake_dep glfw3 "$prefix" -DGLFW_BUILD_EXAMPLES=OFF -DGLFW_BUILD_TESTS=OFF -DGLFW_BUILD_DOCS=OFF
  log "PCRE2"
  cmake_dep pcre2 "$prefix" -DPCRE2_BUILD_PCRE2_8=ON -DPCRE2_BUILD_PCRE2_16=OFF -DPCRE2_BUILD_PCRE2_32=OFF \
    -DPCRE2_SUPPORT_UNICODE=ON -DPCRE2_SUPPORT_JIT=OFF -DPCRE2_BUILD_PCRE2GREP=OFF -DPCRE2_BUILD_TESTS=OFF
  log "fmt"
  cmake_dep fmtlib "$prefix" -DFMT_DOC=OFF -DFMT_TEST=OFF -DFMT_INSTALL=ON
  log "GoogleTest"
  cmake_dep googletest "$prefix" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON -Dgtest_force_shared_crt=ON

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
  PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" meson setup "$OUT/src/libepoxy/_build" "$OUT/src/libepoxy" \
    --cross-file "$OUT/src/meson-cross.txt" --prefix "$prefix" --libdir lib --buildtype release \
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
  "$TRIPLET-gcc-ar-posix" rcs "$prefix/lib/libb2.a" "${objs[@]}"
  cp "$b2/blake2.h" "$prefix/include/"
  cat >"$prefix/lib/pkgconfig/libb2.pc" <<EOF
prefix=$prefix
Name: libb2
Description: BLAKE2 hash functions
Version: 0.98.1
Libs: -L\${prefix}/lib -lb2
Cflags: -I\${prefix}/include
EOF

  # The header-only libraries are the build machine's own Debian packages.
  cp -r /usr/include/nlohmann /usr/include/CLI "$prefix/include/"
}

# SQLite as its amalgamation (the whole library in one C file), generated
# on this machine from Debian's source (its C compiler and tclsh) and
# compiled static. Thread-safe (the window records from a background
# thread), no loadable extensions (nothing from outside runs inside it),
# double-quoted strings refused as identifiers (a typo in our SQL fails
# loudly).
build_sqlite() {
  local prefix="$1" src="$OUT/src/sqlite3"
  log "SQLite"
  mkdir -p "$src/_amal" "$prefix/lib/pkgconfig" "$prefix/include"
  (cd "$src/_amal" && ../configure --disable-tcl >"$src.log" 2>&1 && make -j "$JOBS" sqlite3.c >>"$src.log" 2>&1) ||
    { tail -30 "$src.log"; exit 1; }
  "$CC" -O2 -DSQLITE_THREADSAFE=1 -DSQLITE_OMIT_LOAD_EXTENSION=1 -DSQLITE_DQS=0 \
    -c "$src/_amal/sqlite3.c" -o "$src/sqlite3.o"
  "$TRIPLET-gcc-ar-posix" rcs "$prefix/lib/libsqlite3.a" "$src/sqlite3.o"
  cp "$src/_amal/sqlite3.h" "$prefix/include/"
  cat >"$prefix/lib/pkgconfig/sqlite3.pc" <<EOF
prefix=$prefix
Name: SQLite
Description: SQL database engine (amalgamation from Debian's sqlite3 source)
Version: $(sed -n 's/^#define SQLITE_VERSION *"\(.*\)"/\1/p' "$prefix/include/sqlite3.h")
Libs: -L\${prefix}/lib -lsqlite3
Cflags: -I\${prefix}/include
EOF
}

build_qt() {
  log "Qt 6 (qtbase; a primeira vez leva alguns minutos)"
  JOBS="$QT_JOBS" bash "$ROOT/tools/build-qt-windows.sh" "$OUT/src/qt6-base" "$1"
}

# FreeType (which poppler requires) and poppler's core: the document model
# and the text extraction, without its C++ wrapper (which needs iconv, which
# MinGW lacks), its utilities, image decoders or colour management. zlib is
# Debian's MinGW package.
build_poppler() {
  local prefix="$1"
  local zlib=(-DZLIB_LIBRARY="/usr/$TRIPLET/lib/libz.a" -DZLIB_INCLUDE_DIR="/usr/$TRIPLET/include")
  log "FreeType"
  cmake_dep freetype "$prefix" -DFT_REQUIRE_ZLIB=ON "${zlib[@]}" \
    -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON
  log "poppler"
  # Poppler finds its data (CMaps) beside its DLL through a DllMain of its
  # own; linked into an executable, that function would only collide with
  # libepoxy's and never run, and the data is looked for beside the
  # executable instead, which is right for a program shipped as one file.
  sed -i 's/\bDllMain\b/poppler_dll_main_unused/g' "$OUT/src/poppler/poppler/GlobalParams.cc"
  cmake_dep poppler "$prefix" -DENABLE_UNSTABLE_API_ABI_HEADERS=ON -DENABLE_UTILS=OFF -DENABLE_CPP=OFF \
    -DENABLE_GLIB=OFF -DENABLE_GOBJECT_INTROSPECTION=OFF -DENABLE_QT5=OFF -DENABLE_QT6=OFF -DENABLE_BOOST=OFF \
    -DENABLE_LIBCURL=OFF -DENABLE_DCTDECODER=none -DENABLE_LIBOPENJPEG=none -DENABLE_CMS=none \
    -DENABLE_ZLIB=ON "${zlib[@]}" -DWITH_NSS3=OFF -DWITH_JPEG=OFF -DWITH_PNG=OFF -DWITH_TIFF=OFF \
    -DWITH_Cairo=OFF -DRUN_GPERF_IF_PRESENT=OFF -DBUILD_GTK_TESTS=OFF -DBUILD_QT5_TESTS=OFF \
    -DBUILD_QT6_TESTS=OFF -DBUILD_CPP_TESTS=OFF -DBUILD_MANUAL_TESTS=OFF
}

# Prefixes and their cache: listing_digest, complete, stamp_prefix,
# relocate, publish, restore.
source "$ROOT/tools/win-deps-cache.sh"

# Makes prefix deps/$1 ready: reused, copied from the cache, or built.
prepare_group() {
  local group="$1" key stamp prefix="$DEPS/$1" packages pkg start
  local -n pkgs="${group}_PACKAGES"
  packages=("${pkgs[@]}")
  # What the prefix depends on: the steps that make it, the toolchain file,
  # the compiler (and for Qt its own script and the host Qt it builds with).
  key="$( { declare -f fetch download cmake_dep "build_$group"; echo "${packages[*]}"; cat "$TOOLCHAIN"
            "$CXX" --version | head -1
            if [ "$group" = qt ]; then cat "$ROOT/tools/build-qt-windows.sh"; dpkg-query -W -f='${Version}' qt6-base-dev; fi
          } | sha256sum | cut -c1-16)"
  stamp=".orv-deps-$key"
  if [ -f "$prefix/$stamp" ]; then
    log "$group: reaproveitado ($prefix)"
    return
  fi
  if restore "$CACHE_ROOT/$group-$key" "$prefix" "$stamp"; then
    log "$group: copiado do cache ($CACHE_ROOT/$group-$key)"
    return
  fi
  log "$group: compilando a partir dos pacotes-fonte do Debian (${packages[*]})"
  start=$SECONDS
  enable_deb_src
  rm -rf "$prefix" "$OUT/src"
  mkdir -p "$prefix" "$OUT/src"
  for pkg in "${packages[@]}"; do fetch "$pkg"; done
  "build_$group" "$prefix"
  rm -rf "$OUT/src"
  stamp_prefix "$prefix" "$stamp"
  log "$group: pronto em $((SECONDS - start)) s"
  publish "$prefix" "$CACHE_ROOT/$group-$key" "$stamp"
}

for group in "${DEP_GROUPS[@]}"; do prepare_group "$group"; done
prefixes=()
for group in "${DEP_GROUPS[@]}"; do prefixes+=("$DEPS/$group"); done

log "programa e testes do Windows"
start=$SECONDS
QT_HOST_CMAKE_DIR="$(dirname "$(dirname "$(find /usr/lib -path '*/cmake/Qt6HostInfo/Qt6HostInfoConfig.cmake' | head -1)")")"
cmake -S "$ROOT" -B "$OUT/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
  -DORV_WIN_PREFIX="$(IFS=';'; echo "${prefixes[*]}")" -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR="$QT_HOST_CMAKE_DIR" \
  -DORV_WITH_QT=ON -DORV_BUILD_BENCH=OFF -DORV_BUILD_TESTS=ON >/dev/null
cmake --build "$OUT/build" -j "$JOBS" --target orvalen-teste-gpu orv_windows_tests
log "pronto em $((SECONDS - start)) s: $OUT/build/app/orvalen-teste-gpu.exe"
