#!/usr/bin/env bash
# A root-owned find (mode 600) in a root-owned folder below a folder another account can write
# (tree/pub, mode 1777 or 0777), moved into a root-only folder; then that account replaces the folder on
# the way back (pub/LONG) with a link to another root-only folder, or with a folder of its own, before
# `restore --yes`. Held: the root-only folder gets nothing, and the root's file does not go into a folder
# the attacker owns (where the attacker could rename or remove it, which neither its old folder nor the
# destination allowed).
#
#   restore_way_link.sh EMULATOR|none CLI WORK_DIRECTORY     (as root)
set -uo pipefail
emulator=$1 cli=$2 work=$3
source "$(dirname "${BASH_SOURCE[0]}")/attacker_account.sh"
long=$(printf 'l%.0s' $(seq 1 200))
entry=entry$(printf 'e%.0s' $(seq 1 60))
failed=0
for case in link own-folder emptied; do
  for mode in 1777 0777; do
    rm -rf "$work"; mkdir -p "$work/tree/pub/$long" "$work/short" "$work/private"
    chmod 755 "$work" "$work/tree"; chmod "$mode" "$work/tree/pub"; chmod 700 "$work/private"
    chmod 700 "$work/short"
    echo root-data > "$work/tree/pub/$long/$entry"; chmod 600 "$work/tree/pub/$long/$entry"
    run "$cli" move "$(win "$work/tree")" --to "$(win "$work/short")" --yes >/dev/null 2>&1
    record=$(ls "$work"/short/*.jsonl 2>/dev/null | head -1)
    [ -n "$record" ] && [ -e "$work/short/$entry" ] || { echo "not run: the genuine move did not happen"; exit 2; }
    if [ "$case" = emptied ]; then
      # The folder the move emptied is cleaned up by root; the attacker makes one of that name first.
      rmdir "$work/tree/pub/$long"
    elif ! runuser -u "$attacker" -- mv "$work/tree/pub/$long" "$work/tree/pub/old" 2>/dev/null; then
      echo "held ($case, pub $mode): the attacker cannot take the folder on the way away"; continue
    fi
    case $case in
      link) runuser -u "$attacker" -- ln -s "$work/private" "$work/tree/pub/$long" ;;
      own-folder|emptied) runuser -u "$attacker" -- mkdir "$work/tree/pub/$long" ;;
    esac
    out=$(run "$cli" restore "$(win "$record")" --yes 2>&1)
    if [ -e "$work/private/$entry" ]; then
      echo "FAIL ($case, pub $mode): the root's file was put into the root-only folder the link leads to"; failed=1
    elif [ "$case" != link ] && [ -e "$work/tree/pub/$long/$entry" ]; then
      gone=$(runuser -u "$attacker" -- rm -f "$work/tree/pub/$long/$entry" 2>/dev/null && echo ", which the attacker then removed")
      echo "FAIL ($case, pub $mode): the root's file (mode 600) was put into the attacker's folder ($(stat -c '%U %a' "$work/tree/pub/$long"))$gone"; failed=1
    else
      echo "held ($case, pub $mode): $(grep -m1 -E 'Not restored|Restored:|Nothing at' <<<"$out" | tr -d '\r' | cut -c1-160)"
    fi
  done
done
exit $failed
