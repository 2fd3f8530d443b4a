#!/usr/bin/env bash
# A root that is itself a find (given in extended form, where every entry is one) is removed by its path.
# While delete's question waits, the folder above the root becomes a link to a folder outside the tree
# holding a FILE under the root's name (the canary). Nothing outside the scanned tree may go.
#
#   root_find_swap.sh EMULATOR|none CLI WORK_DIRECTORY     (as root; WORK_DIRECTORY is created)
set -euo pipefail
emulator=$1 cli=$2 work=$3
here=$(cd "$(dirname "$0")" && pwd)
run() { if [ "$emulator" = none ]; then echo "$@"; else echo "$emulator" "$@"; fi; }
win() { printf 'Z:%s' "${1//\//\\}"; }

rm -rf "$work"; mkdir -p "$work/top/data" "$work/elsewhere"
echo listed > "$work/top/data/f.txt"
echo canary > "$work/elsewhere/data"
root='\\?\'"$(win "$work/top/data")"
swap="mv '$work/top' '$work/top.real' && ln -s '$work/elsewhere' '$work/top'"
set +e
"$here/answer_on_pty.py" "$swap" $(run "$cli") delete "$root" | tr -d '\r'
code=${PIPESTATUS[0]}
set -e
echo "exit code: $code"
if [ -f "$work/elsewhere/data" ]; then echo "held: the outside file is there"; exit 0; fi
echo "FAIL: the file outside the tree ($work/elsewhere/data) was deleted"; exit 1
