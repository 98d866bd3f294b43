#!/usr/bin/env bash
# Installs what is missing from Debian's packages (so a second run is
# quick), then builds in build/ (or $BUILD_DIR).
#
#   bash tools/setup.sh --program   the main job: only the packages that
#                                   building and running the program need,
#                                   and only the program, without the tests
#                                   and the benchmarks
#   bash tools/setup.sh [TARGET...] the test command: those packages and the
#                                   ones only the tests and the Windows cross
#                                   build need, then everything (or only the
#                                   targets named) with the tests and the
#                                   benchmarks, and the Windows build unless
#                                   ORV_SKIP_WINDOWS=1
#
# Both configure the same build folder: the test command turns the tests
# and the benchmarks on again in a folder the main job configured.
set -euo pipefail
cd "$(dirname "$0")/.."

PROGRAM_ONLY=0
if [ "${1:-}" = "--program" ]; then
  PROGRAM_ONLY=1
  ORV_SKIP_WINDOWS=1
  set -- orvalen-teste-gpu
fi

# Building the program, and a session: the headless browser prints the PDF
# (with its fonts), lspci lists the cards, Xvfb is the display where there
# is none, pdftotext reads service orders when poppler cannot.
PROGRAM_PACKAGES=(
  build-essential cmake ninja-build ccache lld pkg-config
  libglfw3-dev libepoxy-dev libgl1-mesa-dri
  qt6-base-dev libpoppler-private-dev poppler-utils libpcre2-dev libb2-dev
  libfmt-dev nlohmann-json3-dev libcli11-dev libsqlite3-dev
  xvfb xauth chromium fonts-dejavu-core pciutils procps
)
# Only the test suite (GoogleTest, Google Benchmark, clang for the syntax
# check and the fuzzers, glxinfo) and the Windows cross build (MinGW-w64,
# meson and dpkg-dev for Debian's source packages, tclsh for SQLite's
# amalgamation, Debian's MinGW zlib for poppler, Wine to run its tests, zip
# and the X tools and image converters its package test uses). Wine and
# MinGW-w64 are most of what this list adds to the download, and with it
# the packages take twice the disk.
TEST_PACKAGES=(
  libgtest-dev libgmock-dev libbenchmark-dev mesa-utils
  clang libclang-rt-14-dev
  g++-mingw-w64-x86-64-posix meson dpkg-dev tcl wine wine64 libz-mingw-w64-dev
  zip unzip x11-apps x11-utils netpbm
)

PACKAGES=("${PROGRAM_PACKAGES[@]}")
if [ "$PROGRAM_ONLY" = 0 ]; then PACKAGES+=("${TEST_PACKAGES[@]}"); fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if ((${#missing[@]})); then
  echo "Instalando pacotes: ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

BUILD_DIR="${BUILD_DIR:-build}"
SUITE=ON
if [ "$PROGRAM_ONLY" = 1 ]; then SUITE=OFF; fi
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" \
  -DORV_BUILD_TESTS="$SUITE" -DORV_BUILD_BENCH="$SUITE" >/dev/null
TARGETS=()
for t in "$@"; do TARGETS+=(--target "$t"); done
cmake --build "$BUILD_DIR" -j "$(nproc)" "${TARGETS[@]}"
# The Windows program and its tests (run under Wine by the suite), unless
# ORV_SKIP_WINDOWS=1.
if [ "${ORV_SKIP_WINDOWS:-0}" != 1 ]; then
  bash tools/build-windows.sh "$BUILD_DIR"
fi
