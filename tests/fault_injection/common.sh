# Shared by the fault-injection scripts beside this file: builds the preload
# library, finds the program, runs short console sessions under a display.
# Sourced, not run.
set -u
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ROOT="$(cd "$HERE/../.." && pwd)"
PROGRAM="${PROGRAM:-$ROOT/build/gpu_benchmark/entry/orvalen-teste-gpu}"
WORK="$(mktemp -d /tmp/falhas.XXXXXX)"
MOUNTS=()
FAILED=0

cleanup() {
  for m in "${MOUNTS[@]}"; do umount "$m" 2>/dev/null; done
  [ -n "${KEEP:-}" ] && { echo "arquivos em $WORK"; return; }
  rm -rf "$WORK"
}
trap cleanup EXIT

[ -x "$PROGRAM" ] || { echo "programa não encontrado: $PROGRAM (compile antes)"; exit 2; }
gcc -shared -fPIC -O1 -o "$WORK/fault_preload.so" "$ROOT/tests/fakes/fault_preload/fault_preload.c" -ldl || exit 2

# A tmpfs of SIZE (as mount takes it) at DIR; needs root.
small_disk() {
  mkdir -p "$1"
  mount -t tmpfs -o "size=$2" tmpfs "$1" || { echo "mount falhou (precisa de root)"; exit 2; }
  MOUNTS+=("$1")
}

# session NAME OUTDIR [VAR=value ...] -- [program options ...]
# A short console session; its output goes to $WORK/NAME.log, its status to
# $WORK/NAME.rc. VAR=value pairs go into the program's environment.
session() {
  local name=$1 out=$2
  shift 2
  local vars=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do vars+=("$1"); shift; done
  [ "${1:-}" = "--" ] && shift
  local pdf=--no-pdf
  [ -n "${WITH_PDF:-}" ] && pdf=
  env "${vars[@]}" bash "$ROOT/tools/with-display.sh" "$PROGRAM" --minutes 0.2 --width 160 --height 90 --no-open \
    --allow-software-renderer $pdf --historico-db "$WORK/$name.sqlite" --output "$out" "$@" \
    > "$WORK/$name.log" 2>&1
  echo $? > "$WORK/$name.rc"
}

preload_vars() {  # the environment that arms the preload for one session
  echo "LD_PRELOAD=$WORK/fault_preload.so FAULT_COUNTER=$WORK/$1.count FAULT_PLAN=$2"
}

# expect WHAT CONDITION_STATUS : prints the check and remembers a failure
expect() {
  if [ "$2" -eq 0 ]; then echo "  ok:    $1"; else echo "  FALHA: $1"; FAILED=1; fi
}

show() { echo "---- $1 (status $(cat "$WORK/$1.rc"))"; grep -v '^AVISO' "$WORK/$1.log" | sed 's/^/  | /'; }

# The results of a folder's resultados.json, one line each: id, status, erro.
results_of() {
  python3 - "$1" <<'PY'
import json, sys
d = json.load(open(sys.argv[1] + "/resultados.json", encoding="utf-8"))
print("veredito", d["summary"]["veredito"])
for r in d["results"]:
    print(r.get("id"), r.get("status"), (r.get("erro") or "").replace("\n", " "))
PY
}
