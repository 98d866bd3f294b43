#!/usr/bin/env bash
# Sets everything up, builds, and runs the program's main job.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
EXE="$PWD/${BUILD_DIR:-build}/gpu_benchmark/entry/orvalen-teste-gpu"
OUT="${1:-$PWD/relatorio_demo}"
bash tools/with-display.sh bash -c "
  '$EXE' --selftest
  echo
  '$EXE' --list
  echo
  echo 'GPUs detectadas:'
  '$EXE' --list-gpus
"
