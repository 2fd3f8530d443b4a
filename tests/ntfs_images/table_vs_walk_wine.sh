#!/usr/bin/env bash
# The Windows build under Wine on an NTFS image: drive X: is the image's ntfs-3g mount and \\.\X: the
# image itself (a dosdevices "x::" link), in a Wine prefix of the test's own. For folders of the image
# filled by fill_volume.py, `scan --format csv` from the file table must equal `scan --walk` in every
# column and row, and json must say the table was used; below a folder with links (which reach the
# program as ntfs-3g and then Wine show them) the scan must walk. The volume's root is listed whole,
# named as the drive or by its host path. Then `delete --yes` after a table
# scan removes exactly the finds below its root.
#
# usage: table_vs_walk_wine.sh TESSVANE_CLI_EXE WORK_DIR
# Needs wine, mkntfs and ntfs-3g, FUSE and root; skips (exit 77) without them.
set -euo pipefail
cli=$1
work=$2
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

skip() { echo "SKIPPED: $*"; exit 77; }
command -v wine >/dev/null || skip "wine is not installed"
command -v mkntfs >/dev/null || skip "mkntfs is not installed (Debian package ntfs-3g)"
[ -e /dev/fuse ] || skip "no /dev/fuse"
[ "$(id -u)" -eq 0 ] || skip "mounting an image through ntfs-3g needs root"

rm -rf "$work"
mkdir -p "$work/mnt"
image="$work/volume.img"
mnt="$work/mnt"
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() { wineserver -k 2>/dev/null || true; mountpoint -q "$mnt" && umount "$mnt" || true; }
trap cleanup EXIT

truncate -s 48M "$image"
mkntfs -q -F -f -c 4096 "$image" >/dev/null 2>&1
ntfs-3g "$image" "$mnt" || skip "ntfs-3g cannot mount here"
python3 "$here/fill_volume.py" "$mnt"
umount "$mnt"
ntfs-3g "$image" "$mnt"

wineboot --init >/dev/null 2>&1 || true
wineserver -w || true
ln -sfn "$mnt" "$WINEPREFIX/dosdevices/x:"
ln -sfn "$image" "$WINEPREFIX/dosdevices/x::"

failures=0
long=$(cd "$mnt" && ls -d long*)
for sub in data links deep cyrillic "many names" astral churn symlinks; do
  root="\\\\?\\X:\\$long\\$sub"
  table_csv=$(wine "$cli" scan "$root" --format csv --quiet || true)
  walk_csv=$(wine "$cli" scan "$root" --format csv --quiet --walk || true)
  source=$(wine "$cli" scan "$root" --format json --quiet | grep -o '"source": "[a-z]*"' || true)
  expected='"source": "mft"'
  [ "$sub" = symlinks ] && expected='"source": "walk"'
  if [ "$source" != "$expected" ]; then
    echo "FAIL: $sub: $source, expected $expected"
    failures=$((failures + 1))
  elif [ "$table_csv" != "$walk_csv" ]; then
    echo "FAIL: $sub: the table's report differs from the walk's"
    diff <(printf '%s\n' "$walk_csv") <(printf '%s\n' "$table_csv") | head -20
    failures=$((failures + 1))
  else
    echo "ok: $sub ($(printf '%s\n' "$table_csv" | wc -l) rows alike, $source)"
  fi
done

# The volume's root, named as the drive or by its host path: Wine marks a folder with a file system
# mounted on it as a reparse point without a tag, as it marks a host's link, and the scan must list it
# all the same (it once took it for a link, listed the root alone and reported nothing).
root_csv=$(wine "$cli" scan '\\?\X:\' --format csv --quiet --walk || true)
missing=0
for sub in data deep; do
  while IFS= read -r row; do
    grep -qxF -- "$row" <<<"$root_csv" || missing=$((missing + 1))
  done < <({ wine "$cli" scan "\\\\?\\X:\\$long\\$sub" --format csv --quiet --walk || true; } | tail -n +2)
done
drive_scanned=$(wine "$cli" scan 'X:\' --format json --quiet --walk | grep -o '"scanned": [0-9]*' || true)
host_scanned=$(wine "$cli" scan "Z:${mnt//\//\\}" --format json --quiet --walk | grep -o '"scanned": [0-9]*' || true)
if [ "$missing" -ne 0 ] || [ "$(printf '%s\n' "$root_csv" | wc -l)" -le 1 ]; then
  echo "FAIL: the scan of the volume's root lacks $missing rows its folders' scans list"
  failures=$((failures + 1))
elif [ -z "$drive_scanned" ] || [ "$drive_scanned" = '"scanned": 1' ] || [ "$drive_scanned" != "$host_scanned" ]; then
  echo "FAIL: the volume's root as X:\\ ($drive_scanned) and by its host path ($host_scanned)"
  failures=$((failures + 1))
else
  echo "ok: the volume's root is listed as X:\\ and by its host path ($drive_scanned)"
fi

target="$mnt/$long/links"
before=$(cd "$mnt" && find . | sort)
expected_gone=$({ wine "$cli" scan "\\\\?\\X:\\$long\\links" --format csv --quiet || true; } | tail -n +2 | wc -l)
wine "$cli" delete "\\\\?\\X:\\$long\\links" --yes >"$work/delete.out" 2>&1 || { cat "$work/delete.out"; failures=$((failures + 1)); }
after=$(cd "$mnt" && find . | sort)
gone=$(comm -23 <(printf '%s\n' "$before") <(printf '%s\n' "$after") | wc -l)
if [ -n "$(comm -13 <(printf '%s\n' "$before") <(printf '%s\n' "$after"))" ] || [ ! -e "$mnt/$long/data/resident.txt" ]; then
  echo "FAIL: the deletion touched something outside its root"
  failures=$((failures + 1))
elif [ "$gone" -ne "$expected_gone" ] || ! grep -q "Source: mft" "$work/delete.out"; then
  echo "FAIL: the deletion after a table scan removed $gone entries, $expected_gone listed: $(cat "$work/delete.out")"
  failures=$((failures + 1))
else
  echo "ok: delete after a table scan removed its $gone finds and nothing else"
fi

[ "$failures" -eq 0 ] || exit 1
