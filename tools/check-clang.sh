#!/usr/bin/env bash
# Compiles every unit of the program (gpu_benchmark, gpu_gui, app;
# not the tests and benchmarks, to keep it quick) with clang in syntax-only
# mode, with the same flags as the real build, so code that only GCC takes
# is caught on the build machine: Windows and macOS toolchains are often
# closer to clang than to GCC 12.
# Usage: check-clang.sh [build folder] (default: build). Reads the build's
# compile_commands.json, so the build must have been configured (and the
# generated headers made). Without clang there is nothing to check: says so
# and exits 0. One line per failing unit; non-zero exit on any error.
set -uo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="$(cd "${1:-$ROOT/build}" && pwd)"
CLANGXX="${CLANGXX:-$(command -v clang++-14 || command -v clang++ || true)}"
DB="$BUILD/compile_commands.json"

if [ -z "$CLANGXX" ]; then
  echo "check-clang: clang++ não encontrado; verificação com o clang ignorada (apt-get install clang)"
  exit 0
fi
if [ ! -f "$DB" ]; then
  echo "check-clang: $DB não existe (configure o build primeiro)"
  exit 1
fi

# One unit: the recorded command with clang instead of the compiler, no
# object file, and without the flags only GCC knows.
check_unit() {
  local dir="$1" cmd="$2" clangxx="$3"
  local -a words out=()
  eval "words=($cmd)"
  local skip=0 first=1 w
  for w in "${words[@]}"; do
    if ((skip)); then skip=0; continue; fi
    if ((first)); then
      # The launcher (ccache) and the compiler itself.
      case "$w" in */ccache|ccache) continue ;; esac
      first=0
      continue
    fi
    case "$w" in
      -o|-MF|-MT|-MQ) skip=1 ;;
      -c|-MD|-MMD) ;;
      -mno-direct-extern-access|-fno-fat-lto-objects) ;;
      *) out+=("$w") ;;
    esac
  done
  local msg
  if ! msg="$(cd "$dir" && "$clangxx" "${out[@]}" -fsyntax-only -Wno-unknown-warning-option 2>&1)"; then
    printf 'FALHA    %s\n%s\n' "${out[-1]}" "$(sed 's/^/    /' <<<"$msg")"
    return 1
  fi
  if [ -n "$msg" ]; then
    printf 'AVISO    %s\n%s\n' "${out[-1]}" "$(sed 's/^/    /' <<<"$msg")"
  fi
  return 0
}
export -f check_unit

# compile_commands.json as CMake writes it: one "directory", "command" and
# "file" line per entry, strings escaped for JSON. Units generated in the
# build folder (Qt's moc output) are not ours.
fails=0 checked=0
dir=""
while IFS= read -r line; do
  case "$line" in
    *'"directory": "'*) dir="${line#*\"directory\": \"}"; dir="${dir%\",}" ;;
    *'"command": "'*)
      cmd="${line#*\"command\": \"}"; cmd="${cmd%\",}"
      cmd="${cmd//\\\"/\"}"; cmd="${cmd//\\\\/\\}"
      file="${cmd##* }"
      case "$file" in
        "$BUILD"/*) continue ;;
        "$ROOT"/gpu_benchmark/*|"$ROOT"/gpu_gui/*|"$ROOT"/app/*) ;;
        *) continue ;;
      esac
      printf '%s\0%s\0' "$dir" "$cmd" ;;
  esac
done <"$DB" >"$BUILD/.clang-units"
checked=$(tr -cd '\0' <"$BUILD/.clang-units" | wc -c)
checked=$((checked / 2))
if ! xargs -0 -n 2 -P "$(nproc)" bash -c 'check_unit "$1" "$2" "'"$CLANGXX"'"' _ <"$BUILD/.clang-units"; then
  fails=1
fi
rm -f "$BUILD/.clang-units"
echo "check-clang: $checked unidades verificadas com $("$CLANGXX" --version | head -1)"
[ "$fails" -eq 0 ]
