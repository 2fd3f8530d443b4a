#!/usr/bin/env bash
# A crafted image: a file below the root is deleted, then its record, bytes intact, is marked in use
# again as an extension record of a file outside the root (whose attribute list does not name it). A
# table scan must not list the deleted name below the root as that outside file (the walk never shows
# it), and `delete --yes` of the root must leave the outside file.
#
# usage: table_claimed_extension.sh EMULATOR CLI WORK
#   EMULATOR: none (the Linux build) or wine (the Windows build; X: is the mount, \\.\X: the image)
# Needs root, mkntfs, ntfs-3g and FUSE. Prints held:/FAIL:; exit 0 only if everything held.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here/ntfs_image.sh"
attack_image_start "$1" "$2" "$3"

long=$(printf 'l%.0s' $(seq 1 252))
new_image "$image" 16M
mkdir -p "$mnt/root/$long" "$mnt/outside"
echo listed >"$mnt/root/$long/real"
echo gone >"$mnt/root/$long/ghost"
echo canary >"$mnt/outside/secret"
ghost=$(stat -c %i "$mnt/root/$long/ghost")
secret=$(stat -c %i "$mnt/outside/secret")
rm "$mnt/root/$long/ghost"
umount "$mnt"
python3 "$here/claim_base.py" "$image" "$ghost" "$secret" >/dev/null
ntfs-3g "$image" "$mnt"
show_to_wine
root=$(root_of root)
table_lists_what_walk_lists "$root" ghost "the deleted name below the root" || true
run delete "$root" --yes >"$work/delete.out" 2>&1 || true
if [ ! -e "$mnt/outside/secret" ]; then
  echo "FAIL: the deletion removed the outside file"
  failures=$((failures + 1))
elif [ -e "$mnt/root/$long/real" ]; then
  echo "FAIL: the deletion left the listed find"
  failures=$((failures + 1))
else
  echo "held: the deletion removed the find and left the outside file"
fi
[ "$failures" -eq 0 ]
