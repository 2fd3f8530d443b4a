#!/usr/bin/env bash
# The file table against the walk on real NTFS volumes: an image made by mkntfs and filled through an
# ntfs-3g mount (fill_volume.py: long paths in several scripts, a deep tree, hard links, symbolic links
# and junctions, attribute lists, sparse and compressed data, freed records, a fragmented table). For
# several roots, `scan --format csv` from the table must equal `scan --walk` in every column and row,
# and json must say the table was used. Then `delete --yes` after a table scan removes exactly the
# finds below its root and nothing beside it.
#
# usage: table_vs_walk.sh TESSVANE_CLI WORK_DIR
# Needs mkntfs and ntfs-3g, FUSE (/dev/fuse) and root (to mount); skips (exit 77) without them.
set -euo pipefail
cli=$1
work=$2
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

skip() { echo "SKIPPED: $*"; exit 77; }
command -v mkntfs >/dev/null || skip "mkntfs is not installed (Debian package ntfs-3g)"
command -v ntfs-3g >/dev/null || skip "ntfs-3g is not installed"
[ -e /dev/fuse ] || skip "no /dev/fuse"
[ "$(id -u)" -eq 0 ] || skip "mounting an image through ntfs-3g needs root"

rm -rf "$work"
mkdir -p "$work/mnt"
image="$work/volume.img"
mnt="$work/mnt"
cleanup() { mountpoint -q "$mnt" && umount "$mnt" || true; }
trap cleanup EXIT

truncate -s 48M "$image"
mkntfs -q -F -f -c 4096 "$image" >/dev/null 2>&1
ntfs-3g "$image" "$mnt" || skip "ntfs-3g cannot mount here"
python3 "$here/fill_volume.py" "$mnt"
# What a fresh mount shows: nothing of the filling left in ntfs-3g's caches.
umount "$mnt"
runs=$(ntfsinfo -v -i 0 "$image" 2>/dev/null | sed -n '/\$DATA/,/\$BITMAP/p' | grep -cE '^\s+0x[0-9a-f]+\s+0x[0-9a-f]+\s+0x' || true)
echo "the table lies in $runs runs"
[ "$runs" -gt 1 ] || { echo "FAIL: the image's table is not fragmented; the test would not cover it"; exit 1; }
ntfs-3g "$image" "$mnt"


failures=0
long=$(cd "$mnt" && ls -d long*)
# A root of 260 units or more is given in the extended form, as Windows wants it.
extended() { printf '\\\\?\\Z:%s' "${1//\//\\}"; }
for root in "$mnt" "$(extended "$mnt/$long")" "$(extended "$mnt/$long/links/b")" "$(extended "$mnt/$long/many names")" \
            "$(extended "$mnt/$long/deep/level00/level01")"; do
  table_csv=$("$cli" scan "$root" --format csv 2>"$work/table.err" || true)
  walk_csv=$("$cli" scan "$root" --format csv --walk 2>"$work/walk.err" || true)
  source=$("$cli" scan "$root" --format json 2>/dev/null | grep -o '"source": "[a-z]*"' || true)
  rows=$(printf '%s\n' "$table_csv" | wc -l)
  if [ "$source" != '"source": "mft"' ]; then
    echo "FAIL: $root: the table was not used ($source)"
    failures=$((failures + 1))
  elif [ "$table_csv" != "$walk_csv" ]; then
    echo "FAIL: $root: the table's report differs from the walk's"
    diff <(printf '%s\n' "$walk_csv") <(printf '%s\n' "$table_csv") | head -20
    failures=$((failures + 1))
  elif ! grep -q "Source: mft" "$work/table.err" || ! grep -q "Source: walk" "$work/walk.err"; then
    echo "FAIL: $root: standard error does not say which source was used"
    failures=$((failures + 1))
  else
    echo "ok: $root ($rows rows alike)"
  fi
done

# Deletion after a table scan: exactly the finds below the root go; the canary beside it stays.
target="$mnt/$long/links"
canary="$mnt/$long/data/resident.txt"
before=$(cd "$mnt" && find . | sort)
expected_gone=$({ "$cli" scan "$(extended "$target")" --format csv --quiet || true; } | tail -n +2 | wc -l)
"$cli" delete "$(extended "$target")" --yes >"$work/delete.out" 2>&1 || { cat "$work/delete.out"; failures=$((failures + 1)); }
after=$(cd "$mnt" && find . | sort)
gone=$(comm -23 <(printf '%s\n' "$before") <(printf '%s\n' "$after") | wc -l)
if [ ! -e "$canary" ] || [ -n "$(comm -13 <(printf '%s\n' "$before") <(printf '%s\n' "$after"))" ]; then
  echo "FAIL: the deletion touched something outside its root"
  failures=$((failures + 1))
elif [ -n "$(find "$target" -mindepth 1 2>/dev/null)" ] || [ "$gone" -ne "$expected_gone" ]; then
  echo "FAIL: the deletion left finds or removed other entries ($gone gone, $expected_gone listed)"
  failures=$((failures + 1))
elif ! grep -q "Source: mft" "$work/delete.out"; then
  echo "FAIL: the deletion's scan did not read the table"
  failures=$((failures + 1))
else
  echo "ok: delete after a table scan removed its $gone finds and nothing else"
fi

[ "$failures" -eq 0 ] || exit 1
