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
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here/ntfs_image.sh"
attack_image_start none "$1" "$2"
mkdir -p "$work/images"

long=$(printf 'l%.0s' $(seq 1 200))
make_image() {  # IMAGE EXTRA_FILE...
  local image=$1
  shift
  new_image "$image" 16M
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

if ! table_lists_what_walk_lists "$mnt/root" ghost_ "a file that the mount does not hold"; then
  [ -e "$mnt/root/$long/ghost_$long" ] || echo "      (ls: $(ls "$mnt/root/$long" | cut -c1-20 | tr '\n' ' '))"
fi
before=$(cd "$mnt" && find . | sort)
run delete "$mnt/root" --yes >"$work/delete.out" 2>&1 || true
after=$(cd "$mnt" && find . | sort)
gone=$(comm -23 <(printf '%s\n' "$before") <(printf '%s\n' "$after"))
if [ "$gone" != "./root/$long/real_$long" ]; then
  echo "FAIL: the deletion removed [$gone] instead of the one find: $(tail -2 "$work/delete.out")"
  failures=$((failures + 1))
else
  echo "held: the deletion removed the mount's find and nothing else"
fi
[ "$failures" -eq 0 ]
