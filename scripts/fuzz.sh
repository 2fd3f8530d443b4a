#!/usr/bin/env bash
# Builds the libFuzzer targets (preset "fuzz", clang) and runs each for the given number of seconds
# (default 20). Corpora live under build/fuzz/corpus/<target> and grow from run to run; crash inputs
# land in build/fuzz/artifacts, logs in build/fuzz/logs. Exits non-zero when any target finds a crash,
# a leak, a sanitizer report or a broken invariant.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-20}
case "$seconds" in '' | *[!0-9]*) echo "usage: $0 [seconds per target]" >&2; exit 2 ;; esac

build="$here/build/fuzz"
cd "$here"
cmake --preset fuzz >/dev/null
cmake --build "$build" -j2 --target fuzzers

mkdir -p "$build/corpus" "$build/artifacts" "$build/logs"
failed=()
printf '%-24s %12s %8s %8s %8s  %s\n' target execs exec/s cov ft result
for binary in "$build"/fuzz/fuzz_*; do
  [ -x "$binary" ] || continue
  name=$(basename "$binary")
  corpus="$build/corpus/$name"
  log="$build/logs/$name.log"
  mkdir -p "$corpus"
  dict=()
  case "$name" in *path*) dict=(-dict="$here/fuzz/paths.dict") ;; esac
  status=0
  "$binary" "$corpus" "${dict[@]}" -max_total_time="$seconds" -timeout=25 -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/$name-" >"$log" 2>&1 || status=$?
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n1)
  cov=$(grep -Eo 'cov: [0-9]+' "$log" | tail -n1 | cut -d' ' -f2)
  ft=$(grep -Eo 'ft: [0-9]+' "$log" | tail -n1 | cut -d' ' -f2)
  result=ok
  if [ "$status" -ne 0 ]; then
    result="FAILED (exit $status, see $log)"
    failed+=("$name")
  fi
  printf '%-24s %12s %8s %8s %8s  %s\n' "$name" "${execs:-?}" "${rate:-?}" "${cov:-?}" "${ft:-?}" "$result"
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: failures in ${failed[*]}" >&2
  exit 1
fi
