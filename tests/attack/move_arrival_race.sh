#!/usr/bin/env bash
# `move --yes` of a find in a root-only folder into a folder the attacker owns, while the attacker
# exchanges the find's name in that folder with a file of their own in a loop (renameat2(RENAME_EXCHANGE),
# which fails until the find arrives). The move renames, then looks at what arrived; finding the
# attacker's file there, it sends that back "under the name it was taken from": into the root-only folder.
# Held: after every round nothing of the attacker's is in the root-only folder.
#
#   move_arrival_race.sh EMULATOR|none CLI WORK_DIRECTORY [ROUNDS]     (as root)
set -uo pipefail
emulator=$1 cli=$2 work=$3 rounds=${4:-60}
source "$(dirname "${BASH_SOURCE[0]}")/attacker_account.sh"
long=$(printf 'l%.0s' $(seq 1 200))
entry=entry$(printf 'e%.0s' $(seq 1 60))
planted=0 moved=0
racer_source='
import ctypes, os, signal, sys
libc = ctypes.CDLL(None, use_errno=True)
name, mine, ready = (os.fsencode(a) for a in sys.argv[1:4])
stop = False
def on_term(*_):
    global stop
    stop = True
signal.signal(signal.SIGTERM, on_term)
open(mine, "w").write("attacker text\n")
open(ready, "w").close()
while not stop:
    libc.renameat2(-100, name, -100, mine, 2)
'
for round in $(seq 1 "$rounds"); do
  rm -rf "$work"; mkdir -p "$work/tree/private/$long" "$work/short"
  chmod 755 "$work" "$work/tree"; chmod 700 "$work/tree/private"
  chown "$attacker" "$work/short"
  echo root-data > "$work/tree/private/$long/$entry"
  runuser -u "$attacker" -- python3 -c "$racer_source" "$work/short/$entry" "$work/short/mine" "$work/short/ready" 2>/dev/null &
  racer=$!
  for _ in $(seq 1 500); do [ -e "$work/short/ready" ] && break; sleep 0.01; done
  run "$cli" move "$(win "$work/tree")" --to "$(win "$work/short")" --yes >/dev/null 2>&1
  kill "$racer" 2>/dev/null; wait "$racer" 2>/dev/null
  back="$work/tree/private/$long/$entry"
  if [ "$(stat -c %U "$back" 2>/dev/null)" = "$attacker" ]; then
    planted=$((planted + 1))
    [ "$planted" = 1 ] && echo "FAIL: round $round: the attacker's file is in the root-only folder: $(stat -c '%U %F' "$back"): $(cat "$back")"
  elif [ ! -e "$back" ]; then
    moved=$((moved + 1))
  fi
done
echo "rounds: $rounds, the find moved: $moved, the attacker's file planted: $planted"
if [ "$planted" -gt 0 ]; then echo "FAIL: planted in $planted of $rounds rounds"; exit 1; fi
echo "held: nothing of the attacker's reached the root-only folder"
