# Dependency prefixes and the cache that keeps them between clones of one
# machine; sourced by tools/build-windows.sh (and its test).
#
# A prefix is complete when its stamp is there: the stamp is written last,
# and holds a digest of the list of files (with their sizes) that it covers,
# so a copy can be checked against it. The cache is shared by every clone
# (and by runs at the same time): an entry is published by renaming a
# private temporary folder (mv -T), which lands whole or not at all, and a
# copy taken from it is checked against its stamp before it is used.

# Digest of the files under $1, stamps excluded.
listing_digest() {
  (cd "$1" && find . -type f ! -name '.orv-deps-*' -printf '%P %s\n' | LC_ALL=C sort | sha256sum | cut -d' ' -f1)
}

# Whether folder $1 holds stamp $2 and exactly the files the stamp lists.
complete() { [ -f "$1/$2" ] && [ "$(cat "$1/$2")" = "$(listing_digest "$1")" ]; }

# Writes stamp $2 into prefix $1, which was made there: the last step.
stamp_prefix() {
  echo "$1" >"$1/.orv-made-in"
  listing_digest "$1" >"$1/$2.tmp" && mv -f "$1/$2.tmp" "$1/$2"
}

# The folder a prefix was made in is written into some of its text files
# (pkg-config and CMake files, scripts): a copy made elsewhere points them
# at its own place.
relocate() {
  local dir="$1" made_in
  made_in="$(cat "$dir/.orv-made-in" 2>/dev/null || true)"
  [ -n "$made_in" ] && [ "$made_in" != "$dir" ] || return 0
  grep -rlIF --exclude-dir=include -- "$made_in" "$dir" |
    while IFS= read -r f; do FROM="$made_in" TO="$dir" perl -pi -e 's/\Q$ENV{FROM}\E/$ENV{TO}/g' "$f"; done
  echo "$dir" >"$dir/.orv-made-in"
}

# Copies prefix $1 (stamp $3) into the cache as entry $2. Best effort: a
# cache that cannot be written, or an entry another run published first,
# leaves things as they are.
publish() {
  local src="$1" dst="$2" stamp="$3" tmp
  [ -e "$dst" ] && return 0
  mkdir -p "$(dirname "$dst")" 2>/dev/null || return 0
  tmp="$(mktemp -d "$(dirname "$dst")/.$(basename "$dst").XXXXXX" 2>/dev/null)" || return 0
  # Everything but the stamp, then the stamp: a copy cut short has none.
  if (cd "$src" && find . -mindepth 1 -maxdepth 1 ! -name "$stamp" -exec cp -a -t "$tmp" {} +) &&
     cp -a "$src/$stamp" "$tmp/" && complete "$tmp" "$stamp" && chmod 755 "$tmp" &&
     mv -T "$tmp" "$dst" 2>/dev/null; then
    log "guardado no cache: $dst"
  else
    rm -rf "$tmp"
  fi
}

# Makes $2 a copy of cache entry $1 (stamp $3), relocated to its new place;
# false, and $2 untouched, when the entry is missing, incomplete or its copy
# does not match its stamp.
restore() {
  local src="$1" dst="$2" stamp="$3" tmp
  complete "$src" "$stamp" 2>/dev/null || return 1
  mkdir -p "$(dirname "$dst")"
  tmp="$(mktemp -d "$(dirname "$dst")/.$(basename "$dst").XXXXXX")" || return 1
  if cp -a "$src/." "$tmp/" && complete "$tmp" "$stamp"; then
    relocate "$tmp"
    rm -rf "$dst"
    mv -T "$tmp" "$dst"
    relocate "$dst"
    return 0
  fi
  rm -rf "$tmp"
  return 1
}
