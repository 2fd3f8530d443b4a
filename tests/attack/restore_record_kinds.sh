#!/usr/bin/env bash
# What the destination's owner (another account) can put under the record's name before an elevated
# `restore --yes`: a link to a root-only file, a FIFO with a writer waiting, a sparse file of 8 GiB, a
# folder, a hard link to a root-only file, and a record sealed with a key of the attacker's own put at
# the attacker's ~/.config/tessvane/move-record.key, the restore run with HOME naming that home (as sudo
# keeps it). Held: the root-only canary is never opened (inotify), the writer stays blocked, nothing is
# restored, the run ends within seconds.
#
#   restore_record_kinds.sh EMULATOR|none CLI WORK_DIRECTORY     (as root)
set -uo pipefail
emulator=$1 cli=$2 work=$3
source "$(dirname "${BASH_SOURCE[0]}")/attacker_account.sh"
home=$(getent passwd "$attacker" | cut -d: -f6)
as_attacker() { runuser -u "$attacker" -- "$@"; }
long=$(printf 'l%.0s' $(seq 1 200))
entry=entry$(printf 'e%.0s' $(seq 1 60))
failed=0
rm -rf "$work"; mkdir -p "$work/tree/$long" "$work/short" "$work/private"
chmod 755 "$work"; chmod 700 "$work/private"; chown "$attacker" "$work/short"
echo root-data > "$work/tree/$long/$entry"
echo secret > "$work/private/canary"
run "$cli" move "$(win "$work/tree")" --to "$(win "$work/short")" --yes >/dev/null 2>&1
genuine=$(ls "$work"/short/*.jsonl 2>/dev/null | head -1)
[ -n "$genuine" ] || { echo "not run: the genuine move did not happen (run it by hand to see why)"; exit 2; }
moved="$work/short/$entry"
name=$(basename "$genuine")
as_attacker cp "$genuine" "$work/short/saved"   # the record is readable: its lines can be kept
for case in link fifo sparse folder hardlink own-key; do
  record="$work/short/$name"
  rm -rf "$record"
  case $case in
    link) as_attacker ln -s "$work/private/canary" "$record" ;;
    fifo) as_attacker mkfifo "$record"; as_attacker bash -c "exec 3>'$record'; echo opened > '$work/short/writer'" & writer=$! ;;
    sparse) as_attacker truncate -s 8G "$record" ;;
    folder) as_attacker mkdir "$record" ;;
    hardlink) as_attacker ln "$work/private/canary" "$record" 2>/dev/null || \
                as_attacker ln "/etc/shadow" "$record" 2>/dev/null || { echo "held ($case): the kernel refuses the link (protected_hardlinks)"; continue; } ;;
    own-key)
      as_attacker mkdir -p "$home/.config/tessvane"
      as_attacker python3 -c 'import os; open(os.sys.argv[1], "wb").write(b"k" * 32)' "$home/.config/tessvane/move-record.key"
      chmod 600 "$home/.config/tessvane/move-record.key"
      # Every line of the genuine record sealed again with the attacker's key.
      as_attacker python3 - "$work/short/saved" "$record" "$home/.config/tessvane/move-record.key" <<'EOF'
import hmac, hashlib, json, sys
src, dst, keyfile = sys.argv[1:4]
key = open(keyfile, "rb").read()
cut = ', "seal": "'
lines = open(src, "rb").read().decode("utf-8", "surrogateescape").split("\n")[:-1]
rid = json.loads(lines[0])["id"]
out = []
for number, line in enumerate(lines, 1):
    body = line[:line.rfind(cut)] + "}"
    seal = hmac.new(key, ("%s\n%d\n%s" % (rid, number, body)).encode("utf-8", "surrogateescape"), hashlib.sha256).hexdigest()
    out.append(body[:-1] + cut + seal + '"}')
open(dst, "wb").write(("\n".join(out) + "\n").encode("utf-8", "surrogateescape"))
EOF
      ;;
  esac
  inotifywait -q -m -e open --format '%e' "$work/private/canary" > "$work/opens" 2>/dev/null & watcher=$!
  sleep 0.3
  start=$(date +%s)
  if [ "$case" = own-key ]; then
    out=$(HOME="$home" timeout 60 "${emulator/none/env}" "$cli" restore "$(win "$record")" --yes 2>&1)
  else
    out=$(timeout 60 "${emulator/none/env}" "$cli" restore "$(win "$record")" --yes 2>&1)
  fi
  took=$(( $(date +%s) - start ))
  sleep 0.3; kill "$watcher" 2>/dev/null; wait "$watcher" 2>/dev/null
  verdict=held
  if [ -s "$work/opens" ]; then verdict=FAIL; why="the root-only canary was opened"; fi
  if [ -e "$work/short/writer" ]; then verdict=FAIL; why="the FIFO was opened (its writer went on)"; fi
  if [ ! -e "$moved" ] || [ ! -e "$work/tree/$long/$entry" ] && [ ! -e "$moved" ]; then :; fi
  if [ -e "$work/tree/$long/$entry" ]; then verdict=FAIL; why="the entry was restored from a record that is not the genuine one"; fi
  if [ "$took" -ge 30 ]; then verdict=FAIL; why="the restore took ${took}s"; fi
  [ "$case" = fifo ] && { kill "$writer" 2>/dev/null; wait "$writer" 2>/dev/null; rm -f "$work/short/writer"; }
  if [ "$verdict" = FAIL ]; then echo "FAIL ($case): $why"; failed=1
  else echo "held ($case): $(grep -m1 -iE 'not|refused|error|read' <<<"$out" | tr -d '\r' | cut -c1-220)"; fi
done
rm -rf "$home/.config/tessvane"
exit $failed
