#!/usr/bin/env bash
# A crafted NTFS image whose file table names a folder from outside the scanned root inside it, while
# the folders' indexes (what a listing of the mount shows) keep it where it is:
#   moved  - the folder's name says its parent is a folder below the root (name unchanged);
#   dotdot - the same, and its name is "..";
#   escape - its name is ".." and its parent the root itself, and a hard link to its file stands beside
#            the root, where "ROOT/../FILE" leads (the link must stay).
# A table scan of the root must not list what lies in that folder (it is outside the root; the walk
# never shows it), and `delete --yes` of the root must leave it.
#
# usage: table_crafted_names.sh EMULATOR CLI WORK
#   EMULATOR: none (the Linux build) or wine (the Windows build; X: is the mount, \\.\X: the image)
# Needs root, mkntfs, ntfs-3g and FUSE. Prints held:/FAIL: per case; exit 0 only if everything held.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here/ntfs_image.sh"
attack_image_start "$1" "$2" "$3"

secret=secret_$(printf 's%.0s' $(seq 1 245))
ok=ok_$(printf 'o%.0s' $(seq 1 200))

for case in moved dotdot escape; do
  mountpoint -q "$mnt" && umount "$mnt"
  rm -f "$image"
  new_image "$image" 16M
  mkdir -p "$mnt/root/A/$ok" "$mnt/outside/XX"
  echo listed >"$mnt/root/A/$ok/$ok"
  echo canary >"$mnt/outside/XX/$secret"
  [ "$case" = escape ] && ln "$mnt/outside/XX/$secret" "$mnt/$secret"
  x=$(stat -c %i "$mnt/outside/XX")
  a=$(stat -c %i "$mnt/root/A")
  r=$(stat -c %i "$mnt/root")
  umount "$mnt"
  if [ "$case" = moved ]; then
    python3 "$here/edit_file_name.py" "$image" "$x" "$a" >/dev/null
  elif [ "$case" = dotdot ]; then
    python3 "$here/edit_file_name.py" "$image" "$x" "$a" .. >/dev/null
  else
    python3 "$here/edit_file_name.py" "$image" "$x" "$r" .. >/dev/null
  fi
  ntfs-3g "$image" "$mnt"
  show_to_wine
  root=$(root_of root)
  table_lists_what_walk_lists "$root" secret_ "the outside folder's file below the root" "$case: " || true
  run delete "$root" --yes >"$work/delete.out" 2>&1 || true
  if [ ! -e "$mnt/outside/XX/$secret" ] || { [ "$case" = escape ] && [ ! -e "$mnt/$secret" ]; }; then
    echo "FAIL: $case: the deletion removed the outside canary"
    failures=$((failures + 1))
  elif [ -e "$mnt/root/A/$ok/$ok" ]; then
    echo "FAIL: $case: the deletion left the listed find: $(tail -3 "$work/delete.out")"
    failures=$((failures + 1))
  else
    echo "held: $case: the deletion removed the find and left the outside canary"
  fi
done
[ "$failures" -eq 0 ]
