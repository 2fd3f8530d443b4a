#!/usr/bin/env bash
# The table names an entry below the root that the folders hold otherwise, or not at all:
#   torn-ghost      - crafted: a deleted file's record (its name in a folder below the root) marked in use
#                     again and torn in its last sector; no folder holds the name. The table scan must not
#                     report the path ("Cannot access" included): the walk never shows it.
# and, a table read before a change (the image file as it was is put at the image's path once the mount
# is made, so that the program reads the earlier table while the mount shows the change; a live volume
# gives the same when the change falls between the table's reading and its check, ntfs-3g reusing the
# record number, which is its inode number):
#   file-now-folder - a long file removed, a folder with a long file in it made under its name in its
#                     record;
#   link-now-folder - the same where a symbolic link was;
#   file-now-link   - a long file removed and a symbolic link made under its name in its record, to a file
#                     outside the volume: the table scan may open it no more often than the walk does
#                     (under Wine the walk's lock probe opens it: Wine lists such a link as a plain file);
#   file-now-link-elsewhere - the same, the link in another record (a file made beside the root first
#                     took the freed one).
# Each: the table scan must list what the walk lists, and `delete --yes` remove nothing the walk does not
# list (outside canaries stay).
#
# usage: table_stale_entries.sh EMULATOR CLI WORK
#   EMULATOR: none (the Linux build) or wine (the Windows build; X: is the mount, \\.\X: the image)
# Needs root, mkntfs, ntfs-3g, FUSE and inotifywait. Prints held:/FAIL: per case; exit 0 only if everything held.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here/ntfs_image.sh"
attack_image_start "$1" "$2" "$3"

long=$(printf 'd%.0s' $(seq 1 230))
inner=inner_$(printf 'i%.0s' $(seq 1 40))

fresh() {
  mountpoint -q "$mnt" && umount "$mnt"
  [ "$emulator" = wine ] && { wineserver -k 2>/dev/null || true; }
  rm -f "$image" "$work/earlier.img"
  new_image "$image" 16M
  mkdir -p "$mnt/root/$long" "$work/outside"
  echo listed >"$mnt/root/$long/kept_$long"
}

# Keeps the image as it is now for the program to read, and mounts it again for the change.
keep_table() {
  umount "$mnt"
  cp "$image" "$work/earlier.img"
  ntfs-3g "$image" "$mnt"
}

# After the change: the program reads the earlier table, the mount stays on the changed image.
read_earlier_table() {
  mv "$work/earlier.img" "$image"
  show_to_wine
}

# A new folder NAME in DIR in record RECORD (ntfs-3g hands out freed records again, not at once).
folder_in_record() {
  local dir=$1 name=$2 record=$3 i
  for i in $(seq 1 64); do
    mkdir "$dir/.try$i"
    if [ "$(stat -c %i "$dir/.try$i")" = "$record" ]; then
      mv "$dir/.try$i" "$dir/$name"
      for j in $(seq 1 $((i - 1))); do rmdir "$dir/.try$j"; done
      return 0
    fi
  done
  return 1
}

# The opens of FILE (inotify) while the program runs with ARGS.
opens_of() {
  local file=$1 log=$work/opens.log watcher
  shift
  inotifywait -q -m -e open --format '%e' "$file" >"$log" 2>/dev/null &
  watcher=$!
  sleep 0.3
  run "$@" >/dev/null 2>&1 || true
  sleep 0.3
  kill "$watcher" 2>/dev/null || true
  wait "$watcher" 2>/dev/null || true
  grep -c OPEN "$log" || true
}

# The earlier table lists ENTRY below the root; the mount holds ENTRY otherwise now.
compare_and_delete() {
  local case=$1 pattern=$2 what=$3
  local root before after gone listed
  root=$(root_of root)
  table_lists_what_walk_lists "$root" "$pattern" "$what" "$case: " || true
  listed=$(run scan "$root" --format csv --quiet --walk 2>/dev/null | tail -n +2 | cut -d, -f1 | sed 's/.*[\\/]//' | sort || true)
  before=$(cd "$mnt" && find . | sort)
  run delete "$root" --yes >"$work/delete.out" 2>&1 || true
  after=$(cd "$mnt" && find . | sort)
  gone=$(comm -23 <(printf '%s\n' "$before") <(printf '%s\n' "$after") | sed "s/.*\///" | sort || true)
  if [ -n "$(comm -23 <(printf '%s\n' "$gone") <(printf '%s\n' "$listed") | grep -v '^$')" ] || [ ! -e "$work/outside/canary" ]; then
    echo "FAIL: $case: the deletion removed what the walk does not list: $(comm -23 <(printf '%s\n' "$gone") <(printf '%s\n' "$listed") | cut -c1-60 | tr '\n' ' ')"
    failures=$((failures + 1))
  else
    echo "held: $case: the deletion removed only entries the walk lists, the outside canary stays"
  fi
}

mkdir -p "$work/outside"
echo canary >"$work/outside/canary"

# torn-ghost
fresh
echo gone >"$mnt/root/$long/ghost_"
ghost=$(stat -c %i "$mnt/root/$long/ghost_")
rm "$mnt/root/$long/ghost_"
umount "$mnt"
python3 "$here/tear_record.py" "$image" "$ghost" >/dev/null
ntfs-3g "$image" "$mnt"
show_to_wine
said=$(run scan "$(root_of root)" --format csv 2>&1 >/dev/null | tr '\r' '\n' | grep ghost_ || true)
source=$(run scan "$(root_of root)" --format json --quiet 2>/dev/null | grep -o '"source": "[a-z]*"' || true)
if [ -n "$said" ]; then
  echo "FAIL: torn-ghost: the table scan ($source) reports a path no folder holds: $(printf '%s' "$said" | head -1 | cut -c1-90)...$(printf '%s' "$said" | head -1 | tail -c 70)"
  failures=$((failures + 1))
else
  echo "held: torn-ghost: the scan ($source) reports no path that no folder holds"
fi
table_lists_what_walk_lists "$(root_of root)" ghost_ "the ghost" "torn-ghost: " || true

for case in file-now-folder link-now-folder file-now-link file-now-link-elsewhere; do
  fresh
  entry="$mnt/root/$long/entry_$long"
  if [ "$case" = link-now-folder ]; then
    ln -s "kept_$long" "$entry"
  else
    echo "was a file" >"$entry"
  fi
  record=$(stat -c %i "$entry")
  keep_table
  rm "$entry"
  if [ "${case#file-now-link}" != "$case" ]; then
    echo outside >"$work/outside/target"
    # ntfs-3g gives the freed record to what is made next: here the link, or a file beside the root.
    [ "$case" = file-now-link-elsewhere ] && echo placeholder >"$mnt/placeholder"
    ln -s "$work/outside/target" "$entry"
    if [ "$case" = file-now-link ] && [ "$(stat -c %i "$entry")" != "$record" ]; then
      echo "note: $case: the link took record $(stat -c %i "$entry"), not $record"
    fi
  else
    folder_in_record "$mnt/root/$long" "entry_$long" "$record" || echo "note: $case: no folder in record $record"
    echo inner >"$entry/$inner"
  fi
  read_earlier_table
  if [ "${case#file-now-link}" != "$case" ]; then
    table_opens=$(opens_of "$work/outside/target" scan "$(root_of root)" --format csv --quiet)
    walk_opens=$(opens_of "$work/outside/target" scan "$(root_of root)" --format csv --quiet --walk)
    if [ "$table_opens" -gt "$walk_opens" ]; then
      echo "FAIL: $case: the table scan opened the outside file through the link $table_opens time(s), the walk $walk_opens"
      failures=$((failures + 1))
    else
      echo "held: $case: the table scan opened the outside file through the link no more than the walk does ($table_opens, $walk_opens)"
    fi
    compare_and_delete "$case" "entry_$long.*,file,11," "the link as the file the table names"
  else
    compare_and_delete "$case" "entry_$long,[0-9]*,file," "the folder as the file or link the table names"
  fi
done
[ "$failures" -eq 0 ]
