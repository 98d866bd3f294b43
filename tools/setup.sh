#!/usr/bin/env bash
# Installs what the build, the tests and a session need from Debian's
# packages (only what is missing, so a second run is quick), then builds:
# everything, or only the targets named as arguments (the main job builds
# just the program it runs; the test command builds the rest).
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  build-essential cmake ninja-build ccache lld pkg-config
  libglfw3-dev libepoxy-dev libgl1-mesa-dri mesa-utils
  qt6-base-dev libpoppler-private-dev poppler-utils libpcre2-dev libb2-dev
  libfmt-dev nlohmann-json3-dev libcli11-dev libsqlite3-dev tcl
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth chromium fonts-dejavu-core pciutils procps
  g++-mingw-w64-x86-64-posix meson dpkg-dev wine wine64 libz-mingw-w64-dev
  zip unzip x11-apps x11-utils netpbm
  clang libclang-rt-14-dev
)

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
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" >/dev/null
TARGETS=()
for t in "$@"; do TARGETS+=(--target "$t"); done
cmake --build "$BUILD_DIR" -j "$(nproc)" "${TARGETS[@]}"
# The Windows program and its tests (run under Wine by the suite), unless
# ORV_SKIP_WINDOWS=1.
if [ "${ORV_SKIP_WINDOWS:-0}" != 1 ]; then
  bash tools/build-windows.sh "$BUILD_DIR"
fi
