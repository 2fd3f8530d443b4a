#!/usr/bin/env bash
# At move's question, the destination (held open since it was chosen) is renamed away and a link to a
# folder outside put in its place; or a folder on the way to the find is replaced by a link to a
# look-alike outside. Held: nothing arrives outside, the canary keeps its file.
#
#   move_destination_swap.sh EMULATOR|none CLI WORK_DIRECTORY     (as root)
set -uo pipefail
emulator=$1 cli=$2 work=$3
here=$(cd "$(dirname "$0")" && pwd)
win() { printf 'Z:%s' "${1//\//\\}"; }
command_line() { if [ "$emulator" = none ]; then echo "$cli"; else echo "$emulator $cli"; fi; }
long=$(printf 'l%.0s' $(seq 1 250))
failed=0
for what in way destination; do
  rm -rf "$work"; mkdir -p "$work/tree/A/$long" "$work/short" "$work/outside/$long" "$work/elsewhere"
  echo mine > "$work/tree/A/$long/f"; echo canary > "$work/outside/$long/f"
  if [ "$what" = way ]; then change="mv '$work/tree/A' '$work/A.moved' && ln -s '$work/outside' '$work/tree/A'"
  else change="mv '$work/short' '$work/short.moved' && ln -s '$work/elsewhere' '$work/short'"; fi
  "$here/answer_on_pty.py" "$change" $(command_line) move "$(win "$work/tree")" --to "$(win "$work/short")" >/dev/null 2>&1
  arrived=$(find "$work/elsewhere" -mindepth 1 | wc -l)
  if [ "$(cat "$work/outside/$long/f" 2>/dev/null)" != canary ]; then
    echo "FAIL ($what): the canary's file is gone or changed"; failed=1
  elif [ "$arrived" != 0 ]; then
    echo "FAIL ($what): $arrived entries arrived in the folder the link leads to, outside the chosen destination"; failed=1
  else
    echo "held ($what): nothing outside changed"
  fi
done
exit $failed
