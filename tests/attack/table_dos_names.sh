#!/usr/bin/env bash
# A crafted image whose record gives a long file only a DOS name (namespace 2) while its folder's index
# holds the name as a Win32 one (what a listing of the mount shows). The table, which never lists DOS
# names, has no name for the file: the table scan must still list what the walk lists (the file is a
# find), not leave it out.
#
# usage: table_dos_names.sh EMULATOR CLI WORK
#   EMULATOR: none (the Linux build) or wine (the Windows build; X: is the mount, \\.\X: the image)
# Needs root, mkntfs, ntfs-3g and FUSE. Prints held:/FAIL:; exit 0 only if everything held.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here/ntfs_image.sh"
attack_image_start "$1" "$2" "$3"

long=$(printf 'd%.0s' $(seq 1 230))
new_image "$image" 16M
mkdir -p "$mnt/root/$long"
echo listed >"$mnt/root/$long/kept_$long"
echo hidden >"$mnt/root/$long/hidden_$long"
record=$(stat -c %i "$mnt/root/$long/hidden_$long")
umount "$mnt"
python3 "$here/set_name_space.py" "$image" "$record" 2 >/dev/null
ntfs-3g "$image" "$mnt"
show_to_wine
root=$(root_of root)
source=$(run scan "$root" --format json --quiet 2>/dev/null | grep -o '"source": "[a-z]*"' || true)
table=$(run scan "$root" --format csv --quiet 2>/dev/null | grep -c 'hidden_' || true)
walk=$(run scan "$root" --format csv --quiet --walk 2>/dev/null | grep -c 'hidden_' || true)
if [ "$table" != "$walk" ]; then
  echo "FAIL: the table scan ($source) lists the file $table time(s), the walk $walk"
  failures=$((failures + 1))
else
  echo "held: the scan ($source) lists the file as the walk does ($walk)"
fi
[ "$failures" -eq 0 ]
