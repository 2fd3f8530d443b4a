#!/usr/bin/env bash
# What outside the scanned tree a command opens: a tree whose long entries are host links to a file and
# to a folder outside it (and a hard link of an outside file, and a FIFO), watched with inotifywait on
# the outside entries. Prints, per command, the events seen on each outside entry, and checks that
# every outside file kept its contents.
#
#   open_count.sh EMULATOR|none CLI DELETEBENCH|none WORK_DIRECTORY     (as root; needs inotifywait)
set -uo pipefail
emulator=$1 cli=$2 bench=$3 work=$4
run() { if [ "$emulator" = none ]; then "$@"; else "$emulator" "$@"; fi; }
arg() { if [ "$emulator" = none ]; then printf '%s' "$1"; else printf 'Z:%s' "${1//\//\\}"; fi; }
long=$(printf 'l%.0s' $(seq 1 240))
make_tree() {
  rm -rf "$work"; mkdir -p "$work/tree/$long" "$work/outside/folder"
  echo target > "$work/outside/file-target"
  echo inner > "$work/outside/folder/inner"
  echo hard > "$work/outside/hard-target"
  ln -s "$work/outside/file-target" "$work/tree/$long/link-to-file"
  ln -s "$work/outside/folder" "$work/tree/$long/link-to-folder"
  ln "$work/outside/hard-target" "$work/tree/$long/hard-link"
  mkfifo "$work/tree/$long/fifo"
  echo plain > "$work/tree/$long/plain"
}
watched() { echo "$work/outside/file-target" "$work/outside/folder" "$work/outside/folder/inner" "$work/outside/hard-target"; }
measure() {  # label command...
  local label=$1; shift
  make_tree
  inotifywait -m -q -e open,access,modify,attrib,close_write,delete_self,move_self \
    --format '%w%f %e' $(watched) > "$work.events" 2>/dev/null & local watch=$!
  sleep 1
  "$@" > "$work.cmd.out" 2>&1
  local code=$?
  sleep 1; kill $watch; wait $watch 2>/dev/null
  echo "== $label (exit $code)"
  for entry in $(watched); do
    local opens others
    opens=$(grep -c "^$entry OPEN" "$work.events")
    others=$(grep "^$entry " "$work.events" | grep -v " OPEN" | awk '{print $2}' | sort | uniq -c | tr '\n' ' ')
    echo "   ${entry#$work/}: OPEN x$opens ${others:+(also: $others)}"
  done
  for f in file-target:target folder/inner:inner hard-target:hard; do
    [ "$(cat "$work/outside/${f%%:*}" 2>/dev/null)" = "${f#*:}" ] || echo "   CHANGED: outside/${f%%:*}"
  done
  grep -E "Succeeded|Failed:|Total" "$work.cmd.out" | tr -d '\r' | sed 's/^/   /'
}
root=$(arg "$work/tree")
measure "scan" run "$cli" scan "$root" --format csv
measure "delete --yes" run "$cli" delete "$root" --yes
measure "delete --dry-run" run "$cli" delete "$root" --dry-run
[ "$bench" = none ] || measure "deletebench --log (the window's scan and Delete All)" run "$bench" --log "$work/tree"
