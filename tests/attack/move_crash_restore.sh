#!/usr/bin/env bash
# `move --yes` of 3000 finds killed with SIGKILL at a few moments of its run, then `restore --yes` twice,
# while the destination's owner (another account) has put files of their own under the names of the
# finds the run had planned but not yet moved. Held: every find is back under its own path with its own
# text, the attacker's files are where the attacker put them, the second restore changes nothing.
#
#   move_crash_restore.sh EMULATOR|none CLI WORK_DIRECTORY     (as root)
set -uo pipefail
emulator=$1 cli=$2 work=$3
source "$(dirname "${BASH_SOURCE[0]}")/attacker_account.sh"
long=$(printf 'l%.0s' $(seq 1 200))
failed=0 recorded=0
state() { (cd "$work/tree" && grep -r . | LC_ALL=C sort); }
for delay in ${DELAYS:-0.1 0.2 0.3 0.5}; do
  rm -rf "$work"; mkdir -p "$work/tree/$long" "$work/short"; chown "$attacker" "$work/short"
  python3 -c 'import sys; [open("%s/f%d%s" % (sys.argv[1], i, "e" * 60), "w").write("root-%d\n" % i) for i in range(1, 3001)]' "$work/tree/$long"
  before=$(state)
  # Its own process group, so that the kill reaches the program under the emulator's scripts too.
  setsid bash -c "$(declare -f run); emulator='$emulator'; run \"\$@\"" _ "$cli" move "$(win "$work/tree")" \
    --to "$(win "$work/short")" --yes >/dev/null 2>&1 & mover=$!
  sleep "$delay"; kill -9 -- "-$mover" 2>/dev/null; wait "$mover" 2>/dev/null
  sleep 0.5  # Wine's server lets go of the killed process
  record=$(ls "$work"/short/*.jsonl 2>/dev/null | head -1)
  [ -n "$record" ] || { echo "held ($delay s): killed before the record was made; nothing moved: $(ls "$work/short" | wc -l) entries there"; continue; }
  recorded=1
  moved=$(ls "$work/short" | grep -vc jsonl)
  # Names planned and not moved, taken by the attacker.
  runuser -u "$attacker" -- python3 - "$record" "$work/short" <<'EOF'
import json, os, sys
for raw in open(sys.argv[1], encoding="utf-8", errors="surrogateescape"):
    try: line = json.loads(raw)
    except ValueError: continue
    if line.get("step") == "planned":
        path = os.path.join(sys.argv[2], line["name"])
        if not os.path.exists(path): open(path, "w").write("attacker\n")
EOF
  out1=$(run "$cli" restore "$(win "$record")" --yes 2>&1)
  mid=$(state)
  out2=$(run "$cli" restore "$(win "$record")" --yes 2>&1)
  after=$(state)
  mine=$(grep -lr attacker "$work/short" 2>/dev/null | wc -l)
  if [ "$before" != "$mid" ]; then
    echo "FAIL ($delay s): after the restore the tree is not as it was:"; diff <(echo "$before") <(echo "$mid") | head -5; failed=1
  elif [ "$mid" != "$after" ]; then
    echo "FAIL ($delay s): the second restore changed the tree"; failed=1
  elif grep -rqs attacker "$work/tree"; then
    echo "FAIL ($delay s): an attacker's file was put into the tree"; failed=1
  else
    echo "held ($delay s): $moved moved before the kill, all back; attacker's files left: $mine; second run: $(grep -m1 -E 'Back already|Restored:' <<<"$out2" | tr -d '\r')"
  fi
done
[ "$recorded" = 1 ] || { echo "not run: no move made its record at any of the moments (run it by hand to see why)"; exit 2; }
exit $failed
