#!/usr/bin/env bash
# An image whose file table claims RECORDS records (3 << 30 unless given) while it holds a few: the
# records past the real ones are a sparse run of zeros, which ntfs-3g never reads, so it mounts the
# image. The scan of the whole volume reads the table (a whole volume is never walked instead): it must
# end (the table given up for the walk, or read), never die for the memory that the claim would take.
#
# usage: table_huge_claim.sh EMULATOR CLI WORK [RECORDS]
#   EMULATOR: none (the Linux build) or wine (the Windows build; X: is the mount, \\.\X: the image)
# Needs root, mkntfs, ntfs-3g, FUSE and a file system for sparse files of terabytes (ext4, xfs).
set -euo pipefail
emulator=$1
cli=$2
work=$3
records=${4:-$((3 << 30))}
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
  rm -f "$image"
}
trap cleanup EXIT

long=$(printf 'l%.0s' $(seq 1 200))
truncate -s 16M "$image"
mkntfs -q -F -f "$image" >/dev/null 2>&1
ntfs-3g "$image" "$mnt"
mkdir -p "$mnt/$long"
echo find >"$mnt/$long/$long"
umount "$mnt"
python3 "$here/huge_table.py" "$image" "$records"
ntfs-3g "$image" "$mnt"
if [ "$emulator" = wine ]; then
  wineboot --init >/dev/null 2>&1 || true
  wineserver -w || true
  ln -sfn "$mnt" "$WINEPREFIX/dosdevices/x:"
  ln -sfn "$image" "$WINEPREFIX/dosdevices/x::"
  root='X:\'
  status=0
  out=$(ulimit -c 0; wine "$cli" scan "$root" --format json --quiet 2>&1) || status=$?
else
  root=$mnt
  status=0
  out=$(ulimit -c 0; "$cli" scan "$root" --format json --quiet 2>&1) || status=$?
fi
source=$(printf '%s\n' "$out" | grep -o '"source": "[a-z]*"' || true)
if [ -z "$source" ]; then
  echo "FAIL: the scan ended with status $status and no report: $(printf '%s\n' "$out" | tail -2)"
  exit 1
fi
echo "held: the scan ended with status $status and a report ($source)"
