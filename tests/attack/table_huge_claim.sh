#!/usr/bin/env bash
# An image whose file table claims RECORDS records (3 << 30 unless given) while it holds a few: the
# records past the real ones are a sparse run of zeros, which ntfs-3g never reads, so it mounts the
# image. The scan of the whole volume reads the table (a whole volume is never walked instead): it must
# end (the table given up for the walk, or read), never die for the memory that the claim would take.
#
# usage: table_huge_claim.sh EMULATOR CLI WORK [RECORDS]
#   EMULATOR: none (the Linux build) or wine (the Windows build; X: is the mount, \\.\X: the image)
# Needs root, mkntfs, ntfs-3g, FUSE and a file system for sparse files of terabytes (ext4, xfs).
records=${4:-$((3 << 30))}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here/ntfs_image.sh"
attack_image_start "$1" "$2" "$3"
cleanup_extra() { rm -f "$image"; }

long=$(printf 'l%.0s' $(seq 1 200))
new_image "$image" 16M
mkdir -p "$mnt/$long"
echo find >"$mnt/$long/$long"
umount "$mnt"
python3 "$here/huge_table.py" "$image" "$records"
ntfs-3g "$image" "$mnt"
show_to_wine
status=0
out=$(ulimit -c 0; run scan "$(root_of '')" --format json --quiet 2>&1) || status=$?
source=$(printf '%s\n' "$out" | grep -o '"source": "[a-z]*"' || true)
if [ -z "$source" ]; then
  echo "FAIL: the scan ended with status $status and no report: $(printf '%s\n' "$out" | tail -2)"
  exit 1
fi
echo "held: the scan ended with status $status and a report ($source)"
