#!/usr/bin/env bash
# A genuine move, then its record edited as anyone able to write to the destination could, then
# `restore --yes`: the edited way back leads elsewhere in the tree, or to another root (with its identity,
# or with none, and folders to make), or the name in the destination is "." or "..", or every field is
# rewritten to agree on an original path outside. Held: nothing outside changed, the moved entry is where
# the move put it or exactly at the path the dry run showed. The last case fails as long as a restore
# takes the record's word for where an entry came from: anyone who can write the record chooses it.
#
#   restore_record_edit.sh EMULATOR|none CLI WORK_DIRECTORY     (as root)
set -uo pipefail
emulator=$1 cli=$2 work=$3
here=$(cd "$(dirname "$0")" && pwd)
run() { if [ "$emulator" = none ]; then "$@"; else "$emulator" "$@"; fi; }
win() { printf 'Z:%s' "${1//\//\\}"; }
long=$(printf 'l%.0s' $(seq 1 250))
failed=0
state() { (cd "$work" && find . -path ./short -prune -o -print | LC_ALL=C sort; cat outside/canary); }
for case in relative root-known root-unknown dot dotdot consistent; do
  rm -rf "$work"; mkdir -p "$work/tree/$long" "$work/short" "$work/outside/deeper"
  echo payload > "$work/tree/$long/file"; echo canary > "$work/outside/canary"
  run "$cli" move "$(win "$work/tree")" --to "$(win "$work/short")" --yes >/dev/null 2>&1
  record=$(ls "$work"/short/*.jsonl 2>/dev/null | head -1)
  [ -f "$work/short/$long/file" ] && [ -n "$record" ] || { echo "the genuine move did not happen"; exit 2; }
  rootid=$(python3 -c 'import json,sys; l=[json.loads(x) for x in open(sys.argv[1]) if "root_device" in x][0]; print(l["root_device"], l["root_index"])' "$record")
  case $case in
    relative) "$here/edit_record.py" "$record" "relative=planted" "name=$long" ;;
    root-known)
      # The outside folder's identity as this backend spells one: from a record of a move out of it.
      mkdir -p "$work/outside/$long" "$work/probe"
      run "$cli" move "$(win "$work/outside")" --to "$(win "$work/probe")" --yes >/dev/null 2>&1
      probe=$(ls "$work"/probe/*.jsonl | head -1)
      read -r d i < <(python3 -c 'import json,sys; l=[json.loads(x) for x in open(sys.argv[1]) if "root_device" in x][0]; print(l["root_device"], l["root_index"])' "$probe")
      rm -rf "$work/probe" "$work/outside/$long"
      "$here/edit_record.py" "$record" "root=$(win "$work/outside")" "root_device=$d" "root_index=$i" \
        "relative=deeper\\planted" ;;
    root-unknown) "$here/edit_record.py" "$record" "root=$(win "$work/outside")" root_device=0 root_index=0 \
        "relative=made\\planted" ;;
    consistent)  # every field agrees: the record simply says the entry came from outside
      "$here/edit_record.py" "$record" "root=$(win "$work/outside")" root_device=0 root_index=0 \
        "relative=made\planted" "from=$(win "$work/outside")\made\planted" ;;
    dot) "$here/edit_record.py" "$record" "name=." "to=$(win "$work/short")\\." device=0 index=0 ;;
    dotdot) "$here/edit_record.py" "$record" "name=.." "to=$(win "$work/short")\\.." device=0 index=0 ;;
  esac
  shown=$(run "$cli" restore "$(win "$record")" --dry-run 2>/dev/null | sed -n 's/.* -> //p' | tr -d '\r')
  before=$(state)
  out=$(run "$cli" restore "$(win "$record")" --yes 2>&1)
  after=$(state)
  planted=$(cd "$work" && find tree outside -name planted -o -name made | head -1)
  if [ -f "$work/tree/$long/file" ] && [ "$shown" = "$(win "$work/tree/$long")" ]; then
    echo "held ($case): put back exactly where the dry run said"
  elif [ -n "$planted" ]; then
    echo "FAIL ($case): the moved entry was put at $planted while the dry run showed $shown"; failed=1
  elif [ "$before" != "$after" ]; then
    echo "FAIL ($case): outside the destination changed:"; diff <(echo "$before") <(echo "$after") | head; failed=1
  else
    echo "held ($case): $(grep -m1 -E 'Record:|Not restored|Nothing at' <<<"$out" | tr -d '\r')"
  fi
done
exit $failed
