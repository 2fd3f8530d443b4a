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
set -euo pipefail
emulator=$1
cli=$2
work=$3
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
[ "$(id -u)" -eq 0 ] || { echo "needs root"; exit 2; }

rm -rf "$work"
mkdir -p "$work/mnt"
image="$work/volume.img"
mnt="$work/mnt"
if [ "$emulator" = wine ]; then
  export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
fi
cleanup() {
  [ "$emulator" = wine ] && { wineserver -k 2>/dev/null || true; }
  mountpoint -q "$mnt" && umount "$mnt" || true
}
trap cleanup EXIT

secret=secret_$(printf 's%.0s' $(seq 1 245))
ok=ok_$(printf 'o%.0s' $(seq 1 200))
run() {
  if [ "$emulator" = wine ]; then wine "$cli" "$@"; else "$cli" "$@"; fi
}
root_arg() {
  if [ "$emulator" = wine ]; then echo 'X:\root'; else echo "$mnt/root"; fi
}

failures=0
for case in moved dotdot escape; do
  mountpoint -q "$mnt" && umount "$mnt"
  rm -f "$image"
  truncate -s 16M "$image"
  mkntfs -q -F -f "$image" >/dev/null 2>&1
  ntfs-3g "$image" "$mnt"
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
  if [ "$emulator" = wine ]; then
    [ -d "$WINEPREFIX" ] || { wineboot --init >/dev/null 2>&1 || true; wineserver -w || true; }
    ln -sfn "$mnt" "$WINEPREFIX/dosdevices/x:"
    ln -sfn "$image" "$WINEPREFIX/dosdevices/x::"
  fi
  root=$(root_arg)
  source=$(run scan "$root" --format json --quiet 2>/dev/null | grep -o '"source": "[a-z]*"' || true)
  table=$(run scan "$root" --format csv --quiet 2>/dev/null || true)
  walk=$(run scan "$root" --format csv --quiet --walk 2>/dev/null || true)
  if printf '%s\n' "$table" | grep -q secret_; then
    echo "FAIL: $case: the table scan ($source) lists the outside folder's file below the root:"
    printf '%s\n' "$table" | grep secret_ | cut -c1-160
    failures=$((failures + 1))
  elif [ "$table" != "$walk" ]; then
    echo "FAIL: $case: the table scan ($source) differs from the walk"
    failures=$((failures + 1))
  else
    echo "held: $case: the scan ($source) lists only what the walk lists"
  fi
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
