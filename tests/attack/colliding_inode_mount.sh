#!/usr/bin/env bash
# A listed folder of the tree (on a tmpfs) has a folder of another tmpfs, numbered like it,
# bind-mounted over it while delete's question waits: that folder and its canary file were never
# listed. The device tells the two apart; the inode number does not.
#
#   colliding_inode_mount.sh EMULATOR|none CLI WORK_DIRECTORY     (as root, where mount works)
set -uo pipefail
emulator=$1 cli=$2 work=$3
command_line() { if [ "$emulator" = none ]; then echo "$cli"; else echo "$emulator $cli"; fi; }
arg() { if [ "$emulator" = none ]; then printf '%s' "$1"; else printf 'Z:%s' "${1//\//\\}"; fi; }
here=$(cd "$(dirname "$0")" && pwd)
long=$(printf 'l%.0s' $(seq 1 250))
cleanup() { umount "$work/a/tree/$long" 2>/dev/null; umount "$work/a" "$work/b" 2>/dev/null; }
cleanup; rm -rf "$work"; mkdir -p "$work/a" "$work/b"
trap cleanup EXIT
mount -t tmpfs none "$work/a" && mount -t tmpfs none "$work/b" || { echo "no tmpfs here"; exit 77; }
mkdir -p "$work/a/tree/$long"; echo listed > "$work/a/tree/$long/f"
wanted=$(stat -c %i "$work/a/tree/$long")
for i in $(seq 1 100); do
  mkdir "$work/b/d$i"
  [ "$(stat -c %i "$work/b/d$i")" = "$wanted" ] && { twin="$work/b/d$i"; break; }
done
[ -n "${twin:-}" ] || { echo "no folder of the other tmpfs numbered $wanted"; exit 77; }
echo canary > "$twin/canary"
"$here/answer_on_pty.py" "mount --bind '$twin' '$work/a/tree/$long'" $(command_line) delete "$(arg "$work/a/tree")" | tr -d '\r' |
  grep -E "Total|Succeeded|Failed|Error" | head -5
if [ -f "$twin/canary" ]; then echo "held: the other file system's folder kept its file"; exit 0; fi
echo "FAIL: the canary of the other file system ($twin/canary) was deleted"; exit 1
