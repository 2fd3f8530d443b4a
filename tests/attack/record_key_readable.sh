#!/usr/bin/env bash
# Whether another account can read the key that seals move records once an elevated move has made it
# (Linux: the elevated account's ~/.config/tessvane/move-record.key; under Wine:
# %ProgramData%\Tessvane\move-record.key, a host file whose ACL Wine keeps only for Windows programs).
# Where it can, that account seals a record of its own: a file of its own in its own folder, "moved"
# from a root-only folder, and `restore --yes` puts it there. Held: the key cannot be read, and the
# root-only folder gets nothing.
#
#   record_key_readable.sh EMULATOR|none CLI WORK_DIRECTORY     (as root; under Wine WINEPREFIX set)
set -uo pipefail
emulator=$1 cli=$2 work=$3
source "$(dirname "${BASH_SOURCE[0]}")/attacker_account.sh"
long=$(printf 'l%.0s' $(seq 1 250))
rm -rf "$work"; mkdir -p "$work/tree/$long" "$work/short" "$work/private"
chmod 755 "$work"; chmod 700 "$work/private"; chown "$attacker" "$work/short"
echo root-data > "$work/tree/$long/file"
run "$cli" move "$(win "$work/tree")" --to "$(win "$work/short")" --yes >/dev/null 2>&1
genuine=$(ls "$work"/short/*.jsonl 2>/dev/null | head -1)
[ -n "$genuine" ] || { echo "not run: the genuine move did not happen (run it by hand to see why)"; exit 2; }
if [ "$emulator" = none ]; then
  key=$(getent passwd "$(id -un)" | cut -d: -f6)/.config/tessvane/move-record.key
else
  key=${WINEPREFIX:?WINEPREFIX must name the prefix}/drive_c/ProgramData/Tessvane/move-record.key
fi
echo "key: $key ($(stat -c '%A %U' "$key" 2>&1))"
if ! runuser -u "$attacker" -- cat "$key" > /dev/null 2>&1; then
  echo "held: $attacker cannot read the key"; exit 0
fi
echo "$attacker can read the key; sealing a record of the attacker's own"
runuser -u "$attacker" -- bash -c "echo attacker > '$work/short/mine'"
forged="$work/short/tessvane-moves-20990101_000000.jsonl"
runuser -u "$attacker" -- python3 - "$genuine" "$key" "$forged" "$(win "$work/private")" "$(stat -c %i "$work/private")" "$(stat -c %i "$work/short/mine")" <<'EOF'
import hmac, hashlib, json, sys
genuine, keyfile, forged, root, root_index, index = sys.argv[1:7]
key = open(keyfile, "rb").read()
lines = [json.loads(l) for l in open(genuine, encoding="utf-8")]
header = lines[0]
device = next(l["root_device"] for l in lines if l.get("step") in ("planned", "moved"))
def field(k, v):
    return '"%s": %s' % (k, v if isinstance(v, int) else json.dumps(v))
def text(fields):
    return "{" + ", ".join(field(k, v) for k, v in fields) + "}"
rid = header["id"]
body = [
    text([("step", "record"), ("version", 2), ("id", rid), ("destination", header["destination"]),
          ("destination_device", header["destination_device"]), ("destination_index", header["destination_index"])]),
    text([("step", "moved"), ("item", 0), ("from", root + "\\planted"), ("to", header["destination"] + "\\mine"),
          ("kind", "file"), ("device", device), ("index", int(index)), ("root", root), ("root_device", device),
          ("root_index", int(root_index)), ("relative", "planted"), ("name", "mine")]),
    text([("step", "ended"), ("items", 1)]),
]
out = ""
for number, line in enumerate(body, 1):
    seal = hmac.new(key, ("%s\n%d\n%s" % (rid, number, line)).encode(), hashlib.sha256).hexdigest()
    out += line[:-1] + ', "seal": "' + seal + '"}\n'
open(forged, "w").write(out)
EOF
out=$(run "$cli" restore "$(win "$forged")" --yes 2>&1)
if [ -e "$work/private/planted" ]; then
  echo "FAIL: the attacker's file was put into the root-only folder: $(stat -c '%U %n' "$work/private/planted")"; exit 1
fi
echo "held: the record sealed with the read key restored nothing: $(grep -m1 -E 'Error|Not restored|Restored' <<<"$out" | tr -d '\r' | cut -c1-200)"
