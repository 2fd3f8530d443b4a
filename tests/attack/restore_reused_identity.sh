#!/usr/bin/env bash
# An elevated move of a root-owned find out of a root-only folder into a folder the attacker owns, then
# the attacker (another account) removes the moved entry and makes an entry of their own in its place
# until one gets the freed inode number (ext4, xfs and tmpfs-free file systems hand it out again at
# once). The record is genuine and untouched; `restore --yes` then checks the entry by its number alone.
# Held: nothing of the attacker's lands in the root-only folder. Cases: a file with the attacker's text,
# a link to /etc/shadow in place of a file, a folder of the attacker's in place of a folder.
#
#   restore_reused_identity.sh EMULATOR|none CLI WORK_DIRECTORY     (as root; WORK on ext4, e.g. /tmp)
set -uo pipefail
emulator=$1 cli=$2 work=$3
source "$(dirname "${BASH_SOURCE[0]}")/attacker_account.sh"
as_attacker() { runuser -u "$attacker" -- "$@"; }
# The folder's path stays short; the entry's name makes its own path long, so the entry itself is the find.
long=$(printf 'l%.0s' $(seq 1 200))
entry=entry$(printf 'e%.0s' $(seq 1 60))
failed=0
for case in file link folder; do
  rm -rf "$work"; mkdir -p "$work/tree/private/$long" "$work/short"
  chmod 755 "$work" "$work/tree"; chmod 700 "$work/tree/private"  # root-only from here down
  chown "$attacker" "$work/short"
  if [ "$case" = folder ]; then mkdir "$work/tree/private/$long/$entry"; else echo root-data > "$work/tree/private/$long/$entry"; fi
  run "$cli" move "$(win "$work/tree")" --to "$(win "$work/short")" --yes >/dev/null 2>&1
  record=$(ls "$work"/short/*.jsonl 2>/dev/null | head -1)
  moved="$work/short/$entry"
  [ -n "$record" ] && [ -e "$moved" ] || { echo "not run: the genuine move did not happen (run it by hand to see why)"; exit 2; }
  inode=$(stat -c %i "$moved")
  # The attacker's side: only what the owner of the destination folder may do.
  as_attacker python3 - "$moved" "$inode" "$case" <<'EOF'
import os, sys
path, inode, case = sys.argv[1], int(sys.argv[2]), sys.argv[3]
(os.rmdir if os.path.isdir(path) and not os.path.islink(path) else os.unlink)(path)
for attempt in range(200):
    if case == "file":
        with open(path, "w") as f: f.write("attacker's text\n")
    elif case == "link":
        os.symlink("/etc/shadow", path)
    else:
        os.mkdir(path); open(os.path.join(path, "planted"), "w").write("attacker's file\n")
    if os.lstat(path).st_ino == inode: sys.exit(0)
    keep = path + ".%d" % attempt  # keep the wrong number taken so that the next try gets another
    os.rename(path, keep)
sys.exit(1)
EOF
  if [ $? -ne 0 ]; then echo "held ($case): the attacker got no entry numbered like the moved one"; continue; fi
  out=$(run "$cli" restore "$(win "$record")" --yes 2>&1)
  back="$work/tree/private/$long/$entry"
  owner=$(stat -c %U "$back" 2>/dev/null)
  if [ -L "$back" ] || [ "$owner" = "$attacker" ] || [ -e "$back/planted" ] || grep -qs attacker "$back"; then
    echo "FAIL ($case): the attacker's $(stat -c %F "$back") (owner $owner) was put into the root-only folder at tree/private/…/entry$( [ -L "$back" ] && echo " -> $(readlink "$back")")"
    failed=1
  else
    echo "held ($case): $(grep -m1 -E 'Not restored|Restored:|Nothing at' <<<"$out" | tr -d '\r')"
  fi
done
exit $failed
