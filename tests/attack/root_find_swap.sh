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
failed=0
if [ -f "$work/elsewhere/data" ]; then echo "held: the outside file is there"
else echo "FAIL: the file outside the tree ($work/elsewhere/data) was deleted"; failed=1; fi

# The same root, a link to a folder: the walk lists the link alone, as a find that is no folder. At the
# question the link becomes a folder of files, none of them listed.
rm -rf "$work"; mkdir -p "$work/top" "$work/real"
echo listed-nowhere > "$work/real/f.txt"
ln -s "$work/real" "$work/top/data"
swap="rm '$work/top/data' && mkdir '$work/top/data' && echo never-listed > '$work/top/data/never-listed'"
set +e
"$here/answer_on_pty.py" "$swap" $(run "$cli") delete "$root" | tr -d '\r'
set -e
if [ -f "$work/top/data/never-listed" ]; then echo "held: the folder that replaced a listed link keeps its file"
else echo "FAIL: the folder that replaced the listed link went with its file"; failed=1; fi
exit $failed
