#!/usr/bin/env bash
# Makes what a shop downloads: orvalen-teste-gpu-<versão>-windows-x64.zip in
# the build folder, with one folder inside holding
#   orvalen-teste-gpu.exe   the window program (double-click)
#   orvalen-teste-gpu.com   its console twin (what cmd and PowerShell run)
#   logo.png, logo_small.png
#   config.json             an example of the shop's identity file
#   LEIA-ME.txt             how to use it, in Portuguese
# Builds the Windows program first when it is not there yet.
# Usage: tools/package-windows.sh [build folder, default "build"]
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="$(realpath -m "${1:-${BUILD_DIR:-build}}")"
ENTRY="$BUILD/windows/build/app"
if [ ! -f "$ENTRY/orvalen-teste-gpu.exe" ] || [ ! -f "$ENTRY/orvalen-teste-gpu.com" ]; then
  bash "$ROOT/tools/build-windows.sh" "$BUILD"
fi

VERSION="$(sed -nE 's/.*APP_VERSION = "([^"]+)".*/\1/p' "$ROOT/gpu_benchmark/core/app.hpp")"
[ -n "$VERSION" ] || { echo "package-windows: versão não encontrada em gpu_benchmark/core/app.hpp" >&2; exit 1; }
NAME="orvalen-teste-gpu-$VERSION-windows-x64"
ZIP="$BUILD/$NAME.zip"

# Built in a private folder and moved into place: an interrupted run never
# leaves a half zip under the final name.
WORK="$(mktemp -d "$BUILD/.package.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT
DIR="$WORK/$NAME"
mkdir -p "$DIR"
# The symbol table is not needed (the crash log names functions from the
# export table, which stays); the programs shrink to about half.
for f in orvalen-teste-gpu.exe orvalen-teste-gpu.com; do
  x86_64-w64-mingw32-strip --strip-unneeded -o "$DIR/$f" "$ENTRY/$f"
done
cp "$ROOT/assets/logo.png" "$ROOT/assets/logo_small.png" "$DIR/"
# Windows' own line ends for the text files (Notepad of older Windows
# versions shows LF-only files as one line); UTF-8 with a byte-order mark so
# that it also shows the accents.
crlf() { sed 's/$/\r/' "$1"; }
crlf "$ROOT/tools/windows-package/config.json" >"$DIR/config.json"
{ printf '\xef\xbb\xbf'; crlf "$ROOT/tools/windows-package/LEIA-ME.txt" | sed "s/@VERSAO@/$VERSION/"; } >"$DIR/LEIA-ME.txt"

# Fixed times inside the archive: the same build gives the same zip.
find "$DIR" -exec touch -h -d "@${SOURCE_DATE_EPOCH:-$(git -C "$ROOT" log -1 --format=%ct 2>/dev/null || date +%s)}" {} +
(cd "$WORK" && zip -q -X -r -9 "$WORK/$NAME.zip" "$NAME")
mv -f "$WORK/$NAME.zip" "$ZIP"
echo "package-windows: $ZIP ($(du -h "$ZIP" | cut -f1))"
