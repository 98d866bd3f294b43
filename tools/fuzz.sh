#!/usr/bin/env bash
# Builds the libFuzzer harnesses (tests/fuzz) with clang and the address and
# undefined-behaviour sanitizers in a build folder of their own, then runs
# each one over its regression inputs and seeds. In CI (CI=true), or when
# FUZZ_SECONDS is set, each harness then fuzzes for that many seconds
# (10 in CI), starting from the seeds, in a scratch corpus.
# A crash, a sanitizer report or an input slower than one second fails.
# Usage: fuzz.sh [build folder] (default: build/fuzz). Only the named
# harnesses when FUZZ_ONLY lists some. Without clang and its libFuzzer
# runtime there is nothing to run: says so and exits 0.
set -uo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${1:-$ROOT/build/fuzz}"
CC_="${FUZZ_CC:-$(command -v clang-14 || command -v clang || true)}"
CXX_="${FUZZ_CXX:-$(command -v clang++-14 || command -v clang++ || true)}"
SECONDS_EACH="${FUZZ_SECONDS:-}"
if [ -z "$SECONDS_EACH" ] && [ "${CI:-}" = "true" ]; then SECONDS_EACH=10; fi

if [ -z "$CXX_" ] || [ -z "$CC_" ]; then
  echo "fuzz: clang não encontrado; harnesses de fuzzing ignorados (apt-get install clang libclang-rt-14-dev)"
  exit 0
fi
if ! echo 'extern "C" int LLVMFuzzerTestOneInput(const char*, unsigned long) { return 0; }' |
     "$CXX_" -fsanitize=fuzzer -x c++ - -o /dev/null 2>/dev/null; then
  echo "fuzz: o clang não tem o libFuzzer; harnesses ignorados (apt-get install libclang-rt-14-dev)"
  exit 0
fi

SAN="-fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=all -fsanitize=fuzzer-no-link"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER="$CC_" -DCMAKE_CXX_COMPILER="$CXX_" \
  -DCMAKE_C_FLAGS="-O1 -g $SAN" -DCMAKE_CXX_FLAGS="-O1 -g $SAN" \
  -DORV_FUZZ=ON -DORV_WITH_QT=OFF -DORV_BUILD_TESTS=OFF -DORV_BUILD_BENCH=OFF >/dev/null || exit 1
HARNESSES=(fuzz_json_records fuzz_live_csv fuzz_gpuz fuzz_adapter_list fuzz_os_text fuzz_event_text fuzz_smi
           fuzz_report fuzz_worker_events fuzz_control_channel fuzz_sysfs_proc fuzz_identity)
if [ -n "${FUZZ_ONLY:-}" ]; then read -r -a HARNESSES <<<"$FUZZ_ONLY"; fi
if ! out="$(nice cmake --build "$BUILD" --target "${HARNESSES[@]}" -j "$(nproc)" 2>&1)"; then
  grep -vE '^\[[0-9]+/[0-9]+\] ' <<<"$out" | tail -60
  echo "fuzz: falha ao compilar os harnesses"
  exit 1
fi
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:symbolize=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ARTIFACTS="$BUILD/artifacts"
mkdir -p "$ARTIFACTS"

fails=0
for h in "${HARNESSES[@]}"; do
  bin="$BUILD/tests/fuzz/$h"
  inputs=()
  for d in "$ROOT/tests/fuzz/regressions/$h" "$ROOT/tests/fuzz/seeds/$h"; do
    [ -d "$d" ] && while IFS= read -r f; do inputs+=("$f"); done < <(find "$d" -type f | sort)
  done
  # Every stored input once: a crash, a sanitizer report or more than a
  # second on one input fails.
  if ((${#inputs[@]})); then
    if out="$("$bin" -timeout=1 -artifact_prefix="$ARTIFACTS/$h-" "${inputs[@]}" 2>&1)"; then
      echo "OK       $h: ${#inputs[@]} entradas guardadas"
    else
      echo "FALHA    $h (entradas guardadas)"
      tail -40 <<<"$out" | sed 's/^/    /'
      fails=$((fails + 1))
      continue
    fi
  fi
  [ -n "$SECONDS_EACH" ] || continue
  corpus="$(mktemp -d "${TMPDIR:-/tmp}/orv-fuzz-$h.XXXXXX")"
  seeds=()
  for d in "$ROOT/tests/fuzz/seeds/$h" "$ROOT/tests/fuzz/regressions/$h"; do [ -d "$d" ] && seeds+=("$d"); done
  out="$(nice "$bin" -max_total_time="$SECONDS_EACH" -timeout=1 -max_len=65536 -print_final_stats=1 \
        -artifact_prefix="$ARTIFACTS/$h-" "$corpus" "${seeds[@]}" 2>&1)"
  rc=$?
  rm -rf "$corpus"
  # The one-second limit is wall time: on a busy machine a quick input can
  # be caught by it. A time-out counts when the input is slow again alone.
  if [ "$rc" -ne 0 ] && grep -q 'ERROR: libFuzzer: timeout' <<<"$out"; then
    unit="$(grep -o "Test unit written to [^ ]*" <<<"$out" | tail -1 | sed 's/Test unit written to //')"
    if [ -n "$unit" ] && "$bin" -timeout=1 "$unit" >/dev/null 2>&1; then
      echo "AVISO    $h: tempo esgotado não reproduzido com $unit sozinho (máquina ocupada)"
      rc=0
    fi
  fi
  execs="$(grep -o 'stat::number_of_executed_units: *[0-9]*' <<<"$out" | grep -o '[0-9]*$')"
  rate="$(grep -o 'exec/s: [0-9]*' <<<"$out" | tail -1 | grep -o '[0-9]*$')"
  if [ "$rc" -eq 0 ]; then
    echo "OK       $h: ${SECONDS_EACH} s, ${execs:-?} execuções (${rate:-?}/s)"
  else
    echo "FALHA    $h: achado guardado em $ARTIFACTS"
    grep -E 'ERROR|SUMMARY|runtime error|property failed|timeout|#[0-9]+ 0x' <<<"$out" | head -40 | sed 's/^/    /'
    fails=$((fails + 1))
  fi
done
echo "fuzz: ${#HARNESSES[@]} harnesses, $fails com falha"
[ "$fails" -eq 0 ]
