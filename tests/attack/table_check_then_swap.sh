#!/usr/bin/env bash
# Linux. A table scan checks every entry it will list in its folders first, then hands the entries to
# the scan; what only the mount can say of a find (on ntfs-3g, a link's size: its text's) is read in the
# second pass. Stopped under gdb between the two (at TableScan::walk), the folder holding a long link is
# swapped for a host link to a folder outside whose link of the same name has a longer text. The table
# scan must not list the outside link's attributes for the find below the root (the size of its text
# shows whose they are), and `delete --yes` must leave the outside link.
#
# usage: table_check_then_swap.sh CLI WORK
# Needs root, gdb (the build's symbols), mkntfs, ntfs-3g and FUSE. Prints held:/FAIL:; exit 0 only if
# everything held.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here/ntfs_image.sh"
attack_image_start none "$1" "$2"
command -v gdb >/dev/null || { echo "needs gdb"; exit 2; }

long=$(printf 'd%.0s' $(seq 1 240))
new_image "$image" 16M
mkdir -p "$mnt/root/$long" "$work/outside"
ln -s a "$mnt/root/$long/link_$long"
ln -s "$(printf 'b%.0s' $(seq 1 30))" "$work/outside/link_$long"
echo listed >"$mnt/root/$long/file_$long"
cat >"$work/swap.sh" <<EOF
mv "$mnt/root/$long" "$mnt/root/real"
ln -s "$work/outside" "$mnt/root/$long"
EOF
cleanup_extra() {
  if [ -L "$mnt/root/$long" ]; then
    rm "$mnt/root/$long"
    mv "$mnt/root/real" "$mnt/root/$long"
  fi
}

gdb -q -batch -ex "set breakpoint pending on" -ex "break tessvane::scan::TableScan::walk" \
  -ex "run scan '$mnt/root' --format csv >'$work/scan.csv' 2>'$work/scan.err'" -ex "shell sh '$work/swap.sh'" \
  -ex continue "$cli" >"$work/gdb.out" 2>&1 || true
grep -q "Breakpoint 1," "$work/gdb.out" || { echo "FAIL: the scan never reached the table's second pass (no table scan?)"; exit 1; }
cleanup_extra
if grep -q "link_$long,[0-9]*,file,30," "$work/scan.csv"; then
  echo "FAIL: the table scan lists the outside link's attributes (its text's 30 bytes) for the find below the root"
  failures=$((failures + 1))
else
  echo "held: the table scan lists no attribute of the outside link ($(grep -c "link_" "$work/scan.csv") row(s) of the link; $(grep -c "Cannot access" "$work/scan.err") entry it could not read)"
fi
run delete "$mnt/root" --yes >"$work/delete.out" 2>&1 || true
if [ -L "$work/outside/link_$long" ]; then
  echo "held: the deletion left the outside link"
else
  echo "FAIL: the deletion removed the outside link"
  failures=$((failures + 1))
fi
[ "$failures" -eq 0 ]
