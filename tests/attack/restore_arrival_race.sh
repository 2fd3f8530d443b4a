#!/usr/bin/env bash
# A genuine move out of a root-only folder into a folder the attacker owns, then `restore --yes` while
# the attacker exchanges the moved entry's name with a file of their own in a loop and, whenever the
# name is gone (the restore renamed what stood there), puts a new entry under it at once. The restore
# looks at the name, renames, and looks at what arrived; an arrival that is not the moved entry is sent
# back under its old name — which the attacker holds by then, so it stays in the root-only folder.
# Held: after every round nothing of the attacker's is in the root-only folder.
#
#   restore_arrival_race.sh EMULATOR|none CLI WORK_DIRECTORY [ROUNDS]     (as root)
set -uo pipefail
emulator=$1 cli=$2 work=$3 rounds=${4:-60}
source "$(dirname "${BASH_SOURCE[0]}")/attacker_account.sh"
long=$(printf 'l%.0s' $(seq 1 200))
entry=entry$(printf 'e%.0s' $(seq 1 60))
planted=0 restored=0
for round in $(seq 1 "$rounds"); do
  rm -rf "$work"; mkdir -p "$work/tree/private/$long" "$work/short"
  chmod 755 "$work" "$work/tree"; chmod 700 "$work/tree/private"
  chown "$attacker" "$work/short"
  echo root-data > "$work/tree/private/$long/$entry"
  run "$cli" move "$(win "$work/tree")" --to "$(win "$work/short")" --yes >/dev/null 2>&1
  record=$(ls "$work"/short/*.jsonl 2>/dev/null | head -1)
  [ -n "$record" ] && [ -f "$work/short/$entry" ] || { echo "not run: the genuine move did not happen (run it by hand to see why)"; exit 2; }
  runuser -u "$attacker" -- python3 - "$work/short/$entry" "$work/short/mine" "$work/short/ready" 2>/dev/null <<'EOF' &
import ctypes, os, signal, sys
libc = ctypes.CDLL(None, use_errno=True)
name, mine, ready = (os.fsencode(a) for a in sys.argv[1:4])
stop = False
def on_term(*_):
    global stop
    stop = True
signal.signal(signal.SIGTERM, on_term)
open(mine, "w").write("attacker's text\n")
open(ready, "w").close()
while not stop:
    if libc.renameat2(-100, name, -100, mine, 2) != 0:
        try:
            os.close(os.open(name, os.O_CREAT | os.O_EXCL | os.O_WRONLY, 0o644))
        except OSError:
            pass
        if not os.path.exists(mine):
            open(mine, "w").write("attacker's text\n")
EOF
  racer=$!
  while [ ! -e "$work/short/ready" ]; do sleep 0.01; done
  run "$cli" restore "$(win "$record")" --yes >/dev/null 2>&1
  kill "$racer"; wait "$racer" 2>/dev/null
  back="$work/tree/private/$long/$entry"
  if [ "$(stat -c %U "$back" 2>/dev/null)" = "$attacker" ]; then
    planted=$((planted + 1))
    [ "$planted" = 1 ] && echo "FAIL: round $round: the attacker's file is in the root-only folder: $(stat -c '%U %F' "$back"): $(cat "$back")"
  elif grep -qs root-data "$back"; then
    restored=$((restored + 1))
  fi
done
echo "rounds: $rounds, restored the root's file: $restored, attacker's file planted: $planted"
if [ "$planted" -gt 0 ]; then echo "FAIL: planted in $planted of $rounds rounds"; exit 1; fi
echo "held: nothing of the attacker's reached the root-only folder"
