#!/usr/bin/env bash
# tools/setup.sh in its two modes, with the package database and the build
# step stood in for (nothing is installed or compiled; the configure is
# real):
# - "--program" (the main job) asks only about the program's packages, and
#   its configure succeeds with GoogleTest and Google Benchmark made
#   unfindable, so a machine without the suite's packages can build it;
# - the test command then asks about every package and configures the same
#   build folder with the tests and the benchmarks on again.
set -uo pipefail
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
WORK="$(mktemp -d "${TMPDIR:-/tmp}/orv_setup_test.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT
REAL_CMAKE="$(command -v cmake)"
mkdir -p "$WORK/bin"

# Every package reads as installed; the names asked about are kept.
cat >"$WORK/bin/dpkg-query" <<FAKE
#!/bin/sh
for a in "\$@"; do last="\$a"; done
echo "\$last" >> "$WORK/asked"
printf 'install ok installed'
FAKE
# The configure runs for real (in the main job with the suite's libraries
# out of reach); a build only records its targets.
cat >"$WORK/bin/cmake" <<FAKE
#!/bin/sh
if [ "\$1" = "--build" ]; then echo "\$*" >> "$WORK/built"; exit 0; fi
off=OFF
if [ -n "\${NO_SUITE_PACKAGES:-}" ]; then off=ON; fi
exec "$REAL_CMAKE" "\$@" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=\$off -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=\$off
FAKE
chmod +x "$WORK/bin/dpkg-query" "$WORK/bin/cmake"

failures=0
fail() { echo "FALHA: $*"; failures=$((failures + 1)); }
asked() { grep -qx "$1" "$WORK/asked" 2>/dev/null; }
cache() { grep "^$1:" "$WORK/build/CMakeCache.txt" | cut -d= -f2; }

run_setup() {
  rm -f "$WORK/asked" "$WORK/built"
  PATH="$WORK/bin:$PATH" BUILD_DIR="$WORK/build" bash "$ROOT/tools/setup.sh" "$@" >"$WORK/out" 2>&1 ||
    { fail "setup.sh ${*:-(sem argumentos)} terminou com erro:"; cat "$WORK/out"; }
}

# ORV_SKIP_WINDOWS=1 in both runs: a setup.sh that regressed must not start
# the Windows cross build from a test.
NO_SUITE_PACKAGES=1 ORV_SKIP_WINDOWS=1 run_setup --program
for p in chromium qt6-base-dev xvfb; do asked "$p" || fail "--program não confere $p"; done
for p in libgtest-dev libbenchmark-dev wine g++-mingw-w64-x86-64-posix clang; do
  asked "$p" && fail "--program confere $p, que só os testes usam"
done
[ "$(cache ORV_BUILD_TESTS)" = OFF ] || fail "--program configura os testes"
[ "$(cache ORV_BUILD_BENCH)" = OFF ] || fail "--program configura os benchmarks"
grep -qx -- "--build $WORK/build -j [0-9]* --target orvalen-teste-gpu" "$WORK/built" 2>/dev/null ||
  fail "--program não compila só o programa"

ORV_SKIP_WINDOWS=1 run_setup
for p in chromium libgtest-dev libbenchmark-dev wine g++-mingw-w64-x86-64-posix clang tcl; do
  asked "$p" || fail "o comando de testes não confere $p"
done
[ "$(cache ORV_BUILD_TESTS)" = ON ] || fail "o comando de testes não liga os testes de novo"
[ "$(cache ORV_BUILD_BENCH)" = ON ] || fail "o comando de testes não liga os benchmarks de novo"
grep -q -- "--target" "$WORK/built" 2>/dev/null && fail "o comando de testes não compila tudo"

if [ "$failures" -gt 0 ]; then exit 1; fi
echo "setup.sh: os dois modos conferem"
