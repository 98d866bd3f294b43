#!/usr/bin/env bash
# Sets everything up, builds, and runs the program's main job: a short real
# test session (OpenGL through Mesa's llvmpipe under Xvfb when there is no
# display) that ends with the verdict line and a report folder.
set -euo pipefail
cd "$(dirname "$0")/.."
# The demo runs the Linux program: it installs and builds only what that
# needs. The tests, the benchmarks and the Windows cross build, and their
# packages, are the suite's.
bash tools/setup.sh --program
EXE="$PWD/${BUILD_DIR:-build}/app/orvalen-teste-gpu"
OUT="${1:-$PWD/relatorio_demo}"
# All ten loads, each in its shortest segment (about six minutes on
# llvmpipe); DEMO_TESTS="alu vram" narrows it. The small window, triangle
# count and VRAM cap keep a software renderer responsive.
ONLY=()
if [ -n "${DEMO_TESTS:-}" ]; then ONLY=(--only $DEMO_TESTS); fi
rm -rf "$OUT"
set +e
bash tools/with-display.sh "$EXE" --quick "${ONLY[@]}" --width 320 --height 180 \
  --triangles 20000 --vram-limit-mb 256 --no-open --allow-software-renderer --output "$OUT"
status=$?
set -e
echo
echo "Pasta do relatório ($OUT):"
ls -l "$OUT"
# 0: approved; 1: a test failed (the verdict line says which). Anything
# else means the session itself did not run.
if [ "$status" -gt 1 ]; then
  exit "$status"
fi
