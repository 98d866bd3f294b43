#!/usr/bin/env bash
# Compiles the units a Windows build is made of (the *_win.cpp bodies CMake
# picks on WIN32, the platform-neutral core, the platform interfaces and the
# shared sources with Windows branches) with the MinGW-w64 cross compiler,
# so a Linux build machine catches what would break the Windows build:
#  - every unit compiles with the build's warnings and gives none;
#  - a unit that includes windows.h also compiles with the min/max macros
#    MSVC's windows.h defines (MinGW's leaves them out of C++);
#  - a *_win.cpp defines every function its *_posix.cpp / *_linux.cpp
#    counterpart defines, or the Windows link would fail.
# One line per unit; non-zero exit on any failure. Arguments, when given,
# are the units to check instead of the whole list (paths from the root). Without the cross
# compiler there is nothing to check: says so and exits 0.
set -uo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
CXX="${MINGW_CXX:-x86_64-w64-mingw32-g++-posix}"
NM="${MINGW_NM:-x86_64-w64-mingw32-nm}"
HOST_CXX="${HOST_CXX:-g++}"

if ! command -v "$CXX" >/dev/null 2>&1; then
  echo "check-windows: $CXX não encontrado; verificação das unidades do Windows ignorada" \
       "(apt-get install g++-mingw-w64-x86-64-posix)"
  exit 0
fi

# The header-only libraries come from the Linux system through a folder of
# their own: adding all of /usr/include would put glibc's headers in front
# of MinGW's C library.
WORK="$(mktemp -d "${TMPDIR:-/tmp}/orv-wincheck.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT
INC="$WORK/include"
mkdir -p "$INC/GLFW"
link() { if [ -e "$1" ]; then ln -s "$1" "$2"; fi; }
link /usr/include/nlohmann "$INC/nlohmann"
link /usr/include/fmt "$INC/fmt"
link /usr/include/CLI "$INC/CLI"
link /usr/include/pcre2.h "$INC/pcre2.h"
# glfw3.h is the same on every system (glfw3native.h is not: left out).
link /usr/include/GLFW/glfw3.h "$INC/GLFW/glfw3.h"

# What MSVC's windows.h adds for C++ code unless NOMINMAX is defined.
# libstdc++ defines NOMINMAX itself and has no guard against the macros, so
# the standard library is read before them: what is left for them to break
# is our own code and the third-party headers, as with MSVC.
cat >"$WORK/msvc_minmax.h" <<'EOF'
#include <bits/stdc++.h>
#include <windows.h>
#define max(a, b) (((a) > (b)) ? (a) : (b))
#define min(a, b) (((a) < (b)) ? (a) : (b))
EOF

# The warnings the build turns on; fmt as a header-only library.
FLAGS=(-std=c++20 -Wall -Wextra -Wpedantic -Wno-missing-field-initializers -DFMT_HEADER_ONLY
       -I"$ROOT/gpu_benchmark" -I"$ROOT" -isystem "$INC")

# Libraries with no MinGW build here: a unit reaching one of their headers
# is left out, and named in the output.
UNAVAILABLE='^(epoxy/|GLFW/glfw3native|Q[A-Za-z]|qt|poppler/|cpp/poppler|PDFDoc\.h|blake2|gtest/|gmock/|benchmark/)'

# POSIX headers MinGW has and MSVC has not.
POSIX_ONLY='/(unistd|dirent|dlfcn|pthread|strings|libgen|poll|fnmatch|glob|getopt|termios|spawn|pwd|grp|sys/(time|wait|mman|ioctl|resource|select|socket|utsname|sysinfo|statvfs|un))\.h$'

cd "$ROOT" || exit 1
units=()
while IFS= read -r f; do units+=("$f"); done < <(
  {
    # Every Windows body.
    find gpu_benchmark gpu_gui app -name '*_win.cpp' 2>/dev/null
    # The platform-neutral core and the platform interfaces as Windows sees them.
    find gpu_benchmark/core -name '*.cpp' 2>/dev/null
    find gpu_benchmark/platform -name '*.hpp' 2>/dev/null
    echo gpu_benchmark/report/naming.cpp
    echo gpu_benchmark/report/browser.cpp
    # Shared sources with a Windows branch of their own.
    grep -rlE --include='*.cpp' '^\s*#\s*(ifn?def\s+_WIN32|(el)?if\s.*_WIN32)' gpu_benchmark gpu_gui app 2>/dev/null
  } | grep -vE '_(posix|linux|other)\.cpp$' | sort -u)
if (($#)); then units=("$@"); fi

# Compiles `$1` (a source or a header) with the cross compiler and the extra
# flags that follow; a header goes through a one-line unit that includes it.
cross() {
  local unit="$1"
  shift
  if [[ "$unit" == *.hpp ]]; then
    local rel="${unit#gpu_benchmark/}"
    printf '#include "%s"\n' "$rel" | "$CXX" "${FLAGS[@]}" "$@" -x c++ -
  else
    "$CXX" "${FLAGS[@]}" "$@" "$unit"
  fi
}

# Functions in namespace orv an object file defines.
defined() { "$1" -C --defined-only -g "$2" 2>/dev/null | awk '$2 == "T" { $1 = $2 = ""; print }' |
            sed 's/^ *//' | grep '^orv::' | sort -u; }

fails=0 checked=0 skipped=0
for u in "${units[@]}"; do
  [ -f "$u" ] || continue
  # Headers the unit reaches that are not found: a library unavailable for
  # MinGW means skipping; anything else is left to the compiler to report.
  deps="$(cross "$u" -M -MG 2>/dev/null | tr ' \\' '\n\n' | sed '/^$/d;/:$/d')"
  missing="$(while IFS= read -r d; do [ -e "$d" ] || echo "$d"; done <<<"$deps")"
  blocked="$(grep -E "$UNAVAILABLE" <<<"$missing" | head -1)"
  if [ -n "$blocked" ]; then
    echo "IGNORADO $u (precisa de $blocked, sem versão MinGW aqui)"
    skipped=$((skipped + 1))
    continue
  fi
  checked=$((checked + 1))
  counterpart=""
  for alt in "${u%_win.cpp}_posix.cpp" "${u%_win.cpp}_linux.cpp"; do
    if [[ "$u" == *_win.cpp && -f "$alt" ]]; then counterpart="$alt"; break; fi
  done
  problems=""
  if [ -n "$counterpart" ]; then
    out="$(cross "$u" -c -o "$WORK/win.o" 2>&1)"
  else
    out="$(cross "$u" -fsyntax-only 2>&1)"
  fi
  [ -n "$out" ] && problems+="$out"$'\n'
  if [ -z "$out" ] && grep -qE '^\s*#\s*include\s*<windows\.h>' "$u" &&
     ! grep -qE '^\s*#\s*define\s+NOMINMAX' "$u"; then
    out="$(cross "$u" -fsyntax-only -include "$WORK/msvc_minmax.h" 2>&1)"
    [ -n "$out" ] && problems+="com as macros min/max do windows.h do MSVC:"$'\n'"$out"$'\n'
  fi
  # MinGW carries POSIX headers MSVC has not: our own files must not include
  # them on Windows. The include tree (-H) says who included what, after
  # the preprocessor has chosen the Windows branches.
  posix="$(cross "$u" -E -H -o /dev/null 2>&1 >/dev/null | POSIX_ONLY="$POSIX_ONLY" awk -v root="$ROOT/" -v unit="$u" '
    /^\.+ / {
      d = index($0, " ") - 1; f = substr($0, d + 2); stack[d] = f
      parent = d == 1 ? unit : stack[d - 1]
      own = parent !~ /^\// || index(parent, root) == 1
      if (own && f ~ ENVIRON["POSIX_ONLY"]) { sub("^" root, "", parent); print parent ": " f }
    }')"
  [ -n "$posix" ] && problems+="cabeçalhos POSIX que o MSVC não tem:"$'\n'"$posix"$'\n'
  if [ -n "$counterpart" ] && [ -f "$WORK/win.o" ] &&
     "$HOST_CXX" -std=c++20 -w -I"$ROOT/gpu_benchmark" -I"$ROOT" -c "$counterpart" -o "$WORK/host.o" 2>/dev/null; then
    lacking="$(comm -23 <(defined nm "$WORK/host.o") <(defined "$NM" "$WORK/win.o"))"
    [ -n "$lacking" ] && problems+="definidas em $counterpart e ausentes aqui (o link do Windows falharia):"$'\n'"$lacking"$'\n'
  fi
  rm -f "$WORK/win.o" "$WORK/host.o"
  if [ -z "$problems" ]; then
    echo "OK       $u"
  else
    echo "FALHA    $u"
    sed 's/^/    /' <<<"${problems%$'\n'}"
    fails=$((fails + 1))
  fi
done

echo "check-windows: $checked unidades compiladas, $fails com falha ou aviso, $skipped ignoradas"
[ "$fails" -eq 0 ]
