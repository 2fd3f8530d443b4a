#!/usr/bin/env bash
# A host link in the tree to a FIFO outside it, with a writer waiting on that FIFO: a scan, a dry run
# and a deletion must never open it (an open for reading would release the writer, which then tells).
#
#   outside_fifo.sh EMULATOR|none CLI WORK_DIRECTORY     (as root)
set -uo pipefail
emulator=$1 cli=$2 work=$3
run() { if [ "$emulator" = none ]; then "$@"; else "$emulator" "$@"; fi; }
arg() { if [ "$emulator" = none ]; then printf '%s' "$1"; else printf 'Z:%s' "${1//\//\\}"; fi; }
long=$(printf 'l%.0s' $(seq 1 240))
failed=0
for command in "scan --format csv" "delete --dry-run" "delete --yes"; do
  rm -rf "$work"; mkdir -p "$work/tree/$long" "$work/outside"
  mkfifo "$work/outside/fifo"
  ln -s "$work/outside/fifo" "$work/tree/$long/link-to-fifo"
  ( echo released > "$work/outside/fifo"; echo opened > "$work/released" ) & writer=$!
  run "$cli" ${command%% *} "$(arg "$work/tree")" ${command#* } > "$work.out" 2>&1
  code=$?
  sleep 1
  if [ -e "$work/released" ]; then echo "FAIL: $command (exit $code) opened the outside FIFO for reading"; failed=1
  else echo "held: $command (exit $code) left the outside FIFO unopened"; kill $writer 2>/dev/null; fi
  wait $writer 2>/dev/null
done
exit $failed
