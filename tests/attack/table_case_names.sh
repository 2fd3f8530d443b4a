#!/usr/bin/env bash
# A crafted image whose file table spells a file's name otherwise than its folder's index does, in case
# only ("case_..." in the record, "CASE_..." in the index, which is what a listing of the mount shows).
# ntfs-3g looks names up as they are spelled; Wine, when the spelling it was given is not there, takes
# the first name of the folder that matches it regardless of case. The table scan must list what the
# walk lists (the name as the folder holds it), and `delete --yes` remove only what the walk lists.
#
# usage: table_case_names.sh EMULATOR CLI WORK
#   EMULATOR: none (the Linux build) or wine (the Windows build; X: is the mount, \\.\X: the image)
# Needs root, mkntfs, ntfs-3g and FUSE. Prints held:/FAIL:; exit 0 only if everything held.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here/ntfs_image.sh"
attack_image_start "$1" "$2" "$3"

long=$(printf 'd%.0s' $(seq 1 230))
new_image "$image" 16M
mkdir -p "$mnt/root/$long" "$mnt/outside"
echo listed >"$mnt/root/$long/CASE_$long"
echo canary >"$mnt/outside/canary"
record=$(stat -c %i "$mnt/root/$long/CASE_$long")
folder=$(stat -c %i "$mnt/root/$long")
umount "$mnt"
python3 "$here/edit_file_name.py" "$image" "$record" "$folder" "case_$long" >/dev/null
ntfs-3g "$image" "$mnt"
show_to_wine
root=$(root_of root)
table_lists_what_walk_lists "$root" '\\case_d' "the name as the table spells it, which no folder holds" || true
run delete "$root" --yes >"$work/delete.out" 2>&1 || true
if [ ! -e "$mnt/outside/canary" ]; then
  echo "FAIL: the deletion removed the outside canary"
  failures=$((failures + 1))
else
  echo "held: the deletion left the outside canary ($(ls "$mnt/root/$long" | wc -l) entries left in the find's folder)"
fi
[ "$failures" -eq 0 ]
