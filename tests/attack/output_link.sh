#!/usr/bin/env bash
# `scan --output FILE` where somebody put, before the run, a host link at FILE's name to a file outside
# (the canary), or a FIFO: the report is written through the link, over the canary, and a FIFO with no
# reader holds the command. Reports what happened; fails when the canary changed or the command hung.
#
#   output_link.sh EMULATOR|none CLI WORK_DIRECTORY     (as root)
set -uo pipefail
emulator=$1 cli=$2 work=$3
run() { if [ "$emulator" = none ]; then "$@"; else "$emulator" "$@"; fi; }
arg() { if [ "$emulator" = none ]; then printf '%s' "$1"; else printf 'Z:%s' "${1//\//\\}"; fi; }
long=$(printf 'l%.0s' $(seq 1 250))
rm -rf "$work"; mkdir -p "$work/tree/$long" "$work/shared" "$work/outside"
echo canary > "$work/outside/canary"
ln -s "$work/outside/canary" "$work/shared/report.csv"
mkfifo "$work/shared/fifo.csv"
failed=0
run "$cli" scan "$(arg "$work/tree")" --format csv --output "$(arg "$work/shared/report.csv")" >/dev/null 2>&1
echo "exit $? with a link at the report's name"
if [ "$(cat "$work/outside/canary")" = canary ]; then echo "held: the link's target is unchanged"
else echo "FAIL: the file the link leads to now holds: $(head -c 60 "$work/outside/canary" | tr '\n' ' ')"; failed=1; fi
timeout 60 "${emulator/none/env}" "$cli" scan "$(arg "$work/tree")" --format csv --output "$(arg "$work/shared/fifo.csv")" >/dev/null 2>&1
code=$?
if [ $code = 124 ]; then echo "FAIL: a FIFO at the report's name held the command for 60 s"; failed=1
else echo "held: a FIFO at the report's name (exit $code)"; fi
exit $failed
