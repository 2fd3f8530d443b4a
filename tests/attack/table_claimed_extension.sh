#!/usr/bin/env bash
# A crafted image: a file below the root is deleted, then its record, bytes intact, is marked in use
# again as an extension record of a file outside the root (whose attribute list does not name it). A
# table scan must not list the deleted name below the root as that outside file (the walk never shows
# it), and `delete --yes` of the root must leave the outside file.
#
# usage: table_claimed_extension.sh EMULATOR CLI WORK
#   EMULATOR: none (the Linux build) or wine (the Windows build; X: is the mount, \\.\X: the image)
# Needs root, mkntfs, ntfs-3g and FUSE. Prints held:/FAIL:; exit 0 only if everything held.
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
[ "$emulator" = wine ] && export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
  [ "$emulator" = wine ] && { wineserver -k 2>/dev/null || true; }
  mountpoint -q "$mnt" && umount "$mnt" || true
}
trap cleanup EXIT

long=$(printf 'l%.0s' $(seq 1 252))
truncate -s 16M "$image"
mkntfs -q -F -f "$image" >/dev/null 2>&1
ntfs-3g "$image" "$mnt"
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
if [ "$emulator" = wine ]; then
  wineboot --init >/dev/null 2>&1 || true
  wineserver -w || true
  ln -sfn "$mnt" "$WINEPREFIX/dosdevices/x:"
  ln -sfn "$image" "$WINEPREFIX/dosdevices/x::"
  root='X:\root'
  run() { wine "$cli" "$@"; }
else
  root=$mnt/root
  run() { "$cli" "$@"; }
fi
failures=0
source=$(run scan "$root" --format json --quiet 2>/dev/null | grep -o '"source": "[a-z]*"' || true)
table=$(run scan "$root" --format csv --quiet 2>/dev/null || true)
walk=$(run scan "$root" --format csv --quiet --walk 2>/dev/null || true)
if printf '%s\n' "$table" | grep -q 'ghost'; then
  echo "FAIL: the table scan ($source) lists the deleted name below the root:"
  printf '%s\n' "$table" | grep ghost | sed 's/l\{20,\}/…/g'
  failures=$((failures + 1))
elif [ "$table" != "$walk" ]; then
  echo "FAIL: the table scan ($source) differs from the walk"
  failures=$((failures + 1))
else
  echo "held: the scan ($source) lists what the walk lists"
fi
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
