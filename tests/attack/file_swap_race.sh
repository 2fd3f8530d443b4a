#!/usr/bin/env bash
# A listed file exchanged with a neighbour that is no find (renameat2 RENAME_EXCHANGE in a loop, in the
# same folder) from delete's question on (the scan saw them still in place): the host removes a file by
# name, after a look at that name, so the neighbour's data may go under the listed name. Counts the
# rounds in which the neighbour's data went.
#
#   file_swap_race.sh EMULATOR|none CLI WORK_DIRECTORY [ROUNDS]     (as root)
set -uo pipefail
emulator=$1 cli=$2 work=$3 rounds=${4:-40}
here=$(cd "$(dirname "$0")" && pwd)
win() { printf 'Z:%s' "${1//\//\\}"; }
run() { if [ "$emulator" = none ]; then "$@"; else "$emulator" "$@"; fi; }
command_line() { if [ "$emulator" = none ]; then echo "$cli"; else echo "$emulator $cli"; fi; }
dir=$(printf 'd%.0s' $(seq 1 200))  # its own path is short of 260 units: only the file below is a find
listed=$(printf 'f%.0s' $(seq 1 60))
lost=0 ex=
trap '[ -n "$ex" ] && kill -TERM $ex 2>/dev/null' EXIT
for round in $(seq 1 "$rounds"); do
  rm -rf "$work"; mkdir -p "$work/tree/$dir"
  echo listed > "$work/tree/$dir/$listed"
  echo neighbour > "$work/tree/$dir/n"   # its path is short of 260 units: never a find
  out=$(run "$cli" delete "$(win "$work/tree")" --dry-run 2>&1)
  [ "$(grep -c "^Would delete 1 item" <<<"$out")" = 1 ] || { echo "the listed file should be the only find: $out"; exit 2; }
  start="'$here/exchange.py' '$work/tree/$dir/$listed' '$work/tree/$dir/n' --ready '$work/ready' \
         >/dev/null 2>&1 & echo \$! > '$work/pid'; until [ -e '$work/ready' ]; do sleep 0.05; done"
  "$here/answer_on_pty.py" "$start" $(command_line) delete "$(win "$work/tree")" >/dev/null 2>&1
  ex=$(cat "$work/pid"); kill -TERM "$ex" 2>/dev/null; while kill -0 "$ex" 2>/dev/null; do sleep 0.05; done; ex=
  if ! grep -qx neighbour "$work/tree/$dir/$listed" "$work/tree/$dir/n" 2>/dev/null; then
    lost=$((lost + 1)); echo "round $round: the neighbour (never listed) is gone; left: $(cat "$work/tree/$dir"/* 2>/dev/null | tr '\n' ' ')"
  fi
done
echo "rounds: $rounds, the unlisted neighbour deleted in $lost"
[ "$lost" = 0 ]
