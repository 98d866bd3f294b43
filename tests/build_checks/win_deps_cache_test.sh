#!/usr/bin/env bash
# The Windows dependency cache (tools/win-deps-cache.sh), which every clone
# of a machine shares and several runs use at once: an entry lands whole or
# not at all, a copy that does not match its stamp is never used, and a
# prefix copied elsewhere names its new place.
set -uo pipefail
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
log() { :; }
source "$ROOT/tools/win-deps-cache.sh"

T="$(mktemp -d "${TMPDIR:-/tmp}/orv-cache-test.XXXXXX")"
trap 'rm -rf "$T"' EXIT
fails=0
check() {  # description, then the command that must succeed
  local what="$1"
  shift
  if "$@"; then echo "ok      $what"; else echo "FALHA   $what"; fails=$((fails + 1)); fi
}
STAMP=.orv-deps-0123456789abcdef

# A prefix as a build leaves it: libraries, a pkg-config file naming the
# folder it was made in, the stamp written last.
make_prefix() {
  mkdir -p "$1/lib/pkgconfig" "$1/include"
  head -c 200000 /dev/urandom >"$1/lib/libx.a"
  printf 'prefix=%s\nLibs: -L${prefix}/lib -lx\n' "$1" >"$1/lib/pkgconfig/x.pc"
  echo '#define X 1' >"$1/include/x.h"
  stamp_prefix "$1" "$STAMP"
}
make_prefix "$T/made/base"
CACHE="$T/cache"

# Published whole; a second run with the same prefix changes nothing.
publish "$T/made/base" "$CACHE/base-k" "$STAMP"
check "a published entry is complete" complete "$CACHE/base-k" "$STAMP"
before="$(listing_digest "$CACHE/base-k")"
publish "$T/made/base" "$CACHE/base-k" "$STAMP"
check "publishing again keeps the entry" test "$(listing_digest "$CACHE/base-k")" = "$before"
check "no temporary folder is left in the cache" test -z "$(find "$CACHE" -mindepth 1 -maxdepth 1 -name '.*')"

# Restored into another clone: relocated to its new place.
check "an entry is restored" restore "$CACHE/base-k" "$T/clone/deps/base" "$STAMP"
check "the restored copy names its own folder" grep -qx "prefix=$T/clone/deps/base" "$T/clone/deps/base/lib/pkgconfig/x.pc"
check "the restored copy keeps its libraries" cmp -s "$T/made/base/lib/libx.a" "$T/clone/deps/base/lib/libx.a"

# An entry whose copy was cut short (a file missing or shorter than the
# stamp says), or one without a stamp (a folder left by a run that was
# interrupted), is never used, and what was in place stays.
cp -a "$CACHE/base-k" "$CACHE/short-k"
rm "$CACHE/short-k/include/x.h"
cp -a "$CACHE/base-k" "$CACHE/truncated-k"
truncate -s 1000 "$CACHE/truncated-k/lib/libx.a"
cp -a "$CACHE/base-k" "$CACHE/nostamp-k"
rm "$CACHE/nostamp-k/$STAMP"
refused() { ! restore "$@"; }
for entry in short-k truncated-k nostamp-k; do
  check "the entry $entry is not used" refused "$CACHE/$entry" "$T/clone/deps/base" "$STAMP"
done
check "the prefix in place is left alone" cmp -s "$T/made/base/lib/libx.a" "$T/clone/deps/base/lib/libx.a"

# Two clones publishing the same prefix at the same moment: one complete
# entry, nothing half-made beside it.
make_prefix "$T/made/qt"
for i in 1 2 3 4; do publish "$T/made/qt" "$CACHE/qt-k" "$STAMP" & done
wait
check "racing publications leave one complete entry" complete "$CACHE/qt-k" "$STAMP"
check "racing publications leave no temporary folder" test -z "$(find "$CACHE" -mindepth 1 -maxdepth 1 -name '.*')"

if ((fails)); then
  echo "win_deps_cache_test: $fails falha(s)"
  exit 1
fi
echo "win_deps_cache_test: OK"
