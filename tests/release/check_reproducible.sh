#!/bin/bash
# Builds the release a second time from a copy of the sources in another
# folder (another path, another time) and compares its checksums with those
# of the release in dist/. Usage: check_reproducible.sh <source root>
set -uo pipefail
root=$(realpath "$1")
[ -f "$root/dist/SHA256SUMS" ] || { echo "FAIL: no dist/SHA256SUMS (run scripts/build first)"; exit 1; }
other=$(mktemp -d /tmp/scope-repro.XXXXXX)
trap 'rm -rf "$other"' EXIT
# The same files: tracked ones and new ones not ignored (a work tree), with
# the commit they sit on, so that the entries get the same time.
(cd "$root" && git ls-files -co --exclude-standard -z) | (cd "$root" && xargs -0 cp --parents -t "$other")
git -C "$root" rev-parse --git-dir >/dev/null 2>&1 && cp -r "$(git -C "$root" rev-parse --absolute-git-dir)" "$other/.git"
sleep 1  # another time, too
(cd "$other" && bash scripts/release "$other/elsewhere-build" >/dev/null) || { echo "FAIL: second build"; exit 1; }
echo "first build:";  cat "$root/dist/SHA256SUMS"
echo "second build ($other):"; cat "$other/dist/SHA256SUMS"
if cmp -s "$root/dist/SHA256SUMS" "$other/dist/SHA256SUMS"; then
  echo "the two builds are byte-identical"
  exit 0
fi
echo "FAIL: the builds differ"
for z in "$root"/dist/*.zip; do
  cmp -l "$z" "$other/dist/$(basename "$z")" | head -5
  unzip -lv "$z" > "$other/a.txt"; unzip -lv "$other/dist/$(basename "$z")" > "$other/b.txt"
  diff "$other/a.txt" "$other/b.txt" | head -20
done
exit 1
