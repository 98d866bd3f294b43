#!/usr/bin/env bash
# Sets everything up, builds, and runs the whole test suite (under a
# private Xvfb when there is no display).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
cd "${BUILD_DIR:-build}"
exec bash ../tools/with-display.sh ctest --output-on-failure -j "$(nproc)" "$@"
