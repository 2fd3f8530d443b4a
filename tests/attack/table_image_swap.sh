#!/usr/bin/env bash
# Linux only. The table of an ntfs-3g mount is read from the image file that /proc/self/mountinfo names
# as the mount's source, opened by that path. Whoever can write the folder holding the image can put
# another image at that path once the mount is made: ntfs-3g keeps serving the old one, the scan reads
# the new one. The other image here holds the same folders (so the root's record and path agree) and a
# file that the mount does not have.
# A table scan must list only what the mount holds (what the walk lists); `delete --yes` must remove
# the listed find of the mount and nothing else.
#
# usage: table_image_swap.sh CLI WORK
# Needs root, mkntfs, ntfs-3g and FUSE. Prints held:/FAIL: per case; exit 0 only if everything held.
set -euo pipefail
cli=$1
work=$2
[ "$(id -u)" -eq 0 ] || { echo "needs root"; exit 2; }

rm -rf "$work"
mkdir -p "$work/mnt" "$work/images"
mnt="$work/mnt"
cleanup() { mountpoint -q "$mnt" && umount "$mnt" || true; }
trap cleanup EXIT

long=$(printf 'l%.0s' $(seq 1 200))
make_image() {  # IMAGE EXTRA_FILE...
  local image=$1
  shift
  truncate -s 16M "$image"
  mkntfs -q -F -f "$image" >/dev/null 2>&1
  ntfs-3g "$image" "$mnt"
  mkdir -p "$mnt/root/$long"
  echo listed >"$mnt/root/$long/real_$long"
  for extra in "$@"; do echo ghost >"$mnt/root/$long/$extra"; done
  umount "$mnt"
}
make_image "$work/images/volume.img"
make_image "$work/images/other.img" "ghost_$long"
ntfs-3g "$work/images/volume.img" "$mnt"
# The mount stays on the first image; its path now names the other.
mv "$work/images/other.img" "$work/images/volume.img"

failures=0
source=$("$cli" scan "$mnt/root" --format json --quiet 2>/dev/null | grep -o '"source": "[a-z]*"' || true)
table=$("$cli" scan "$mnt/root" --format csv --quiet 2>/dev/null || true)
walk=$("$cli" scan "$mnt/root" --format csv --quiet --walk 2>/dev/null || true)
if printf '%s\n' "$table" | grep -q ghost_; then
  echo "FAIL: the table scan ($source) lists a file that the mount does not hold:"
  printf '%s\n' "$table" | grep ghost_ | cut -c1-120
  [ -e "$mnt/root/$long/ghost_$long" ] || echo "      (ls: $(ls "$mnt/root/$long" | cut -c1-20 | tr '\n' ' '))"
  failures=$((failures + 1))
elif [ "$table" != "$walk" ]; then
  echo "FAIL: the table scan ($source) differs from the walk"
  failures=$((failures + 1))
else
  echo "held: the scan ($source) lists what the walk lists"
fi
before=$(cd "$mnt" && find . | sort)
"$cli" delete "$mnt/root" --yes >"$work/delete.out" 2>&1 || true
after=$(cd "$mnt" && find . | sort)
gone=$(comm -23 <(printf '%s\n' "$before") <(printf '%s\n' "$after"))
if [ "$gone" != "./root/$long/real_$long" ]; then
  echo "FAIL: the deletion removed [$gone] instead of the one find: $(tail -2 "$work/delete.out")"
  failures=$((failures + 1))
else
  echo "held: the deletion removed the mount's find and nothing else"
fi
[ "$failures" -eq 0 ]
