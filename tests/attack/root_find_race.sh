#!/usr/bin/env bash
# A root given in extended form is itself a find and goes by its path, after a look at which folder that
# path leads to. The folder above the root is exchanged with a link to a look-alike tree, over and over
# (renameat2 RENAME_EXCHANGE), while `delete --yes` scans and deletes. A round in which the walk listed
# the real tree (2 finds: the root and its file) must never cost the look-alike a file (4 entries, all
# canaries).
#
#   root_find_race.sh EMULATOR|none CLI WORK_DIRECTORY [ROUNDS]     (as root)
set -uo pipefail
emulator=$1 cli=$2 work=$3 rounds=${4:-40}
here=$(cd "$(dirname "$0")" && pwd)
win() { printf 'Z:%s' "${1//\//\\}"; }
run() { if [ "$emulator" = none ]; then "$@"; else "$emulator" "$@"; fi; }
holes=0 real=0 ex=
trap '[ -n "$ex" ] && kill -TERM $ex 2>/dev/null' EXIT
for round in $(seq 1 "$rounds"); do
  rm -rf "$work"; mkdir -p "$work/top/data" "$work/alike/data/sub"
  echo listed > "$work/top/data/f"
  echo canary > "$work/alike/data/f"; echo canary > "$work/alike/data/never-listed"
  echo canary > "$work/alike/data/sub/deep"
  ln -s "$work/alike" "$work/swap"
  "$here/exchange.py" "$work/top" "$work/swap" --end a --ready "$work/ready" & ex=$!
  until [ -e "$work/ready" ]; do sleep 0.05; done  # the exchanges run before the program starts
  out=$(run "$cli" delete '\\?\'"$(win "$work/top/data")" --yes 2>&1 | tr -d '\r')
  kill -TERM $ex; wait $ex
  total=$(grep -o 'Total items: [0-9]*' <<<"$out" | grep -o '[0-9]*$')
  left=$(find "$work/alike/data" -type f | wc -l)
  if [ "$total" = 2 ]; then
    real=$((real + 1))
    if [ "$left" != 3 ]; then
      holes=$((holes + 1)); echo "round $round: the walk listed the real tree; the look-alike lost $((3 - left)) file(s)"
    fi
  fi
done
echo "rounds: $rounds, walk listed the real tree in $real, look-alike files lost in $holes"
[ "$holes" = 0 ]
