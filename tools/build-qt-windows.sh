#!/usr/bin/env bash
# Cross-builds Qt 6 (qtbase only) for Windows x86-64 from Debian's own
# qt6-base source package with the MinGW-w64 (posix) toolchain, static, with
# only what the program uses: Core, Gui, Widgets, Test, the Windows platform
# plugin and the native Windows style. The build machine's own Qt 6 serves
# as the host side (moc, rcc, uic and Qt6HostInfo), so its qt6-base-dev must
# be the same version as the source.
#   build-qt-windows.sh SRC_TARBALL PREFIX
# Called by tools/build-windows.sh, which fetches the source and caches the
# prefix.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
TARBALL="${1:?tarball do qt6-base}"
PREFIX="${2:?prefixo de instalação}"
JOBS="${JOBS:-$(nproc)}"
WORK="$(mktemp -d "${TMPDIR:-/tmp}/orv-qtwin.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT

mkdir -p "$WORK/src"
tar xf "$TARBALL" -C "$WORK/src" --strip-components=1

# The Windows platform plugin needs the opengl feature and the Qt OpenGL
# module to compile; the OpenGL widget is left out of the build (the program
# draws no widget with OpenGL).
sed -i -E '/add_subdirectory\(openglwidgets\)/d' "$WORK/src/src/CMakeLists.txt"

HOST_CMAKE_DIR="$(dirname "$(dirname "$(find /usr/lib -path '*/cmake/Qt6HostInfo/Qt6HostInfoConfig.cmake' | head -1)")")"

cmake -S "$WORK/src" -B "$WORK/build" -G Ninja -Wno-dev \
  -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" -DBUILD_SHARED_LIBS=OFF \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR="$HOST_CMAKE_DIR" \
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
  -DQT_GENERATE_SBOM=OFF -DQT_USE_CCACHE=OFF \
  -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DFEATURE_xml=OFF \
  -DFEATURE_concurrent=OFF -DFEATURE_printsupport=OFF -DFEATURE_vulkan=OFF \
  -DFEATURE_opengl=ON -DFEATURE_tabletevent=OFF \
  -DFEATURE_direct2d=OFF -DFEATURE_freetype=OFF -DFEATURE_fontconfig=OFF \
  -DFEATURE_jpeg=OFF -DFEATURE_gif=OFF -DFEATURE_ico=OFF \
  -DFEATURE_textmarkdownreader=OFF -DFEATURE_textmarkdownwriter=OFF -DFEATURE_textodfwriter=OFF \
  -DFEATURE_sessionmanager=OFF -DFEATURE_testlib_selfcover=OFF \
  -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_harfbuzz=OFF \
  -DFEATURE_system_png=OFF -DFEATURE_system_freetype=OFF -DFEATURE_system_jpeg=OFF \
  >"$WORK/configure.log" 2>&1 || { tail -40 "$WORK/configure.log"; exit 1; }
cmake --build "$WORK/build" -j "$JOBS" >"$WORK/build.log" 2>&1 || { grep -B2 -A12 -m3 'FAILED\|error:' "$WORK/build.log"; exit 1; }
cmake --install "$WORK/build" >/dev/null
