#!/usr/bin/env bash
# A listed file exchanged with a neighbour that is no find (renameat2 RENAME_EXCHANGE in a loop, in the
# same folder) from move's question on: the host renames by name, after a look at that name, so the
# neighbour may be the one carried into the destination. Counts the rounds in which the neighbour moved;
# and, with `restore`, the rounds in which a restore put the neighbour back in the listed file's place.
#
#   move_swap_race.sh EMULATOR|none CLI WORK_DIRECTORY [ROUNDS]     (as root)
set -uo pipefail
emulator=$1 cli=$2 work=$3 rounds=${4:-40}
here=$(cd "$(dirname "$0")" && pwd)
win() { printf 'Z:%s' "${1//\//\\}"; }
run() { if [ "$emulator" = none ]; then "$@"; else "$emulator" "$@"; fi; }
command_line() { if [ "$emulator" = none ]; then echo "$cli"; else echo "$emulator $cli"; fi; }
dir=$(printf 'd%.0s' $(seq 1 200))  # its own path is short of 260 units: only the file below is a find
listed=$(printf 'f%.0s' $(seq 1 60))
moved=0 ex=
trap '[ -n "$ex" ] && kill -TERM $ex 2>/dev/null' EXIT
for round in $(seq 1 "$rounds"); do
  rm -rf "$work"; mkdir -p "$work/tree/$dir" "$work/short"
  echo listed > "$work/tree/$dir/$listed"
  echo neighbour > "$work/tree/$dir/n"   # its path is short of 260 units: never a find
  start="'$here/exchange.py' '$work/tree/$dir/$listed' '$work/tree/$dir/n' --ready '$work/ready' \
         >/dev/null 2>&1 & echo \$! > '$work/pid'; until [ -e '$work/ready' ]; do sleep 0.05; done"
  "$here/answer_on_pty.py" "$start" $(command_line) move "$(win "$work/tree")" --to "$(win "$work/short")" >/dev/null 2>&1
  ex=$(cat "$work/pid"); kill -TERM "$ex" 2>/dev/null; while kill -0 "$ex" 2>/dev/null; do sleep 0.05; done; ex=
  if grep -qx neighbour "$work/short/$listed" 2>/dev/null; then
    moved=$((moved + 1)); echo "round $round: the neighbour (never listed) was moved into the destination"
  fi
done
echo "rounds: $rounds, the unlisted neighbour moved in $moved"
[ "$moved" = 0 ]
