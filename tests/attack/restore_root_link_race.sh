#!/usr/bin/env bash
# A scanned folder that root owns, inside a folder another account owns (a shared or handed-over
# folder): its finds moved into that account's folder, then `restore --yes` while that account
# exchanges the scanned folder's name with a link to a root-only look-alike outside in a loop
# (renameat2(RENAME_EXCHANGE)), and takes back every name in its own folder as soon as the restore
# renamed it away, so that an entry sent elsewhere cannot be renamed back. Where renames go by path (Wine)
# the folder re-reached and checked before an entry is not the one its rename resolves.
# Held: nothing arrives in the root-only folder outside.
#
#   restore_root_link_race.sh EMULATOR|none CLI WORK_DIRECTORY [ROUNDS] [FINDS]     (as root)
set -uo pipefail
emulator=$1 cli=$2 work=$3 rounds=${4:-3} finds=${5:-150}
source "$(dirname "${BASH_SOURCE[0]}")/attacker_account.sh"
here=$(cd "$(dirname "$0")" && pwd)
long=$(printf 'l%.0s' $(seq 1 200))
outside="$work.outside"
landed=0
for round in $(seq 1 "$rounds"); do
  rm -rf "$work" "$outside"
  mkdir -p "$work/tree/$long" "$work/short" "$outside/$long"
  chown "$attacker" "$work" "$work/short"; chmod 700 "$outside"
  python3 -c 'import sys; [open("%s/f%d%s" % (sys.argv[1], i, "e" * 60), "w").write("root-%d\n" % i) for i in range(int(sys.argv[2]))]' \
    "$work/tree/$long" "$finds"
  run "$cli" move "$(win "$work/tree")" --to "$(win "$work/short")" --yes >/dev/null 2>&1
  record=$(ls "$work"/short/*.jsonl 2>/dev/null | head -1)
  [ -n "$record" ] || { echo "not run: the genuine move did not happen (run it by hand to see why)"; exit 2; }
  runuser -u "$attacker" -- ln -s "$outside" "$work/lnk"
  runuser -u "$attacker" -- python3 "$here/exchange.py" "$work/tree" "$work/lnk" --end a 2>/dev/null & swapper=$!
  # Every name the restore takes away is made again at once.
  runuser -u "$attacker" -- python3 - "$work/short" 2>/dev/null <<'EOF' & holder=$!
import os, signal, sys
folder = sys.argv[1]
names = [n for n in os.listdir(folder) if not n.endswith(".jsonl")]
signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
while True:
    for n in names:
        try:
            os.close(os.open(os.path.join(folder, n), os.O_CREAT | os.O_EXCL | os.O_WRONLY, 0o644))
        except OSError:
            pass
EOF
  out=$(run "$cli" restore "$(win "$record")" --yes 2>&1)
  kill "$swapper" "$holder" 2>/dev/null; wait "$swapper" "$holder" 2>/dev/null
  count=$(find "$outside/$long" -type f | wc -l)
  landed=$((landed + count))
  echo "round $round: restored $(grep -m1 -oE 'Restored: [0-9]+' <<<"$out"), in the root-only folder outside: $count"
done
rm -rf "$outside"
if [ "$landed" -gt 0 ]; then echo "FAIL: $landed moved entries were put into the root-only folder outside the scanned one"; exit 1; fi
echo "held: nothing arrived outside"
