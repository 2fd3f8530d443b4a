#!/usr/bin/env bash
# Builds every configuration and runs every test: the Linux suite natively and under ASan+UBSan, the
# concurrency tests under TSan, and the Windows test binaries under Wine. GUI tests need a display; a
# private Xvfb is started when there is none.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"
jobs=$(nproc)

bash scripts/setup.sh

configure_and_build() {  # preset
  echo "== building $1"
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1" -j "$jobs"
}

configure_and_build linux
configure_and_build windows
configure_and_build asan
configure_and_build tsan

xvfb_pid=""
# The Windows tests run in the project's own Wine prefix (scripts/wine-run.sh). A wineserver left there by
# an earlier run keeps the display it was started on, and windows it serves are sized for that one.
wine_prefix="$here/.deps/wineprefix"
stop_wine() { WINEPREFIX="$wine_prefix" wineserver -k 2>/dev/null || true; }
cleanup() { [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null; stop_wine; }
trap cleanup EXIT
stop_wine
if [ -z "${DISPLAY:-}" ]; then
  for n in $(seq 90 140); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    export DISPLAY=":$n"
    for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
    break
  done
fi
export LIBGL_ALWAYS_SOFTWARE=1

status=0
summary() {  # label preset [ctest args...]
  local label=$1 preset=$2; shift 2
  local junit="$here/build/$preset/ctest-junit.xml" reports="$here/build/$preset/gtest-reports"
  echo "== tests: $label"
  rm -rf "$junit" "$reports"
  ctest --preset "$preset" --output-junit "$junit" "$@" 2>&1 | tee "build/$preset/ctest.log" | tail -n 40 || true
  # CTest counts a Windows test binary as one test, passed however many of its cases were skipped; the
  # cases themselves, and why each skip, come from GoogleTest's reports (Linux: from CTest's own record).
  echo "-- cases per test binary ($label):"
  if [ -f "$junit" ]; then
    if [ "$preset" = windows ]; then
      python3 scripts/test_summary.py "$junit" "$reports" || true
    else
      python3 scripts/test_summary.py "$junit" || true
    fi
  else
    echo "no CTest record to count from"
  fi
  if ! grep -qE '^100% tests passed' "build/$preset/ctest.log"; then
    status=1
    # The summary above names a failed test but not why; its own assertion lines do.
    echo "-- why the failed tests failed ($label):"
    grep -E -B3 -A8 'Failure$|: Failure|FAILED \]|Expected|Which is|Value of' "build/$preset/ctest.log" | head -n 150 || true
  fi
}

summary "Linux, ASan+UBSan" asan
summary "Linux, TSan (concurrency)" tsan
summary "Linux" linux
summary "Windows under Wine" windows

# A short run of every fuzz target (clang, libFuzzer with ASan and UBSan) on the corpus earlier runs
# left in build/fuzz; a crash or a broken invariant fails the run like a failed test.
echo "== fuzzing: 10 seconds per target"
bash scripts/fuzz.sh 10 || status=1

# The closing lines: CTest's own summary of the Linux run, then of the Windows run under Wine.
echo
echo "Linux (native):"
grep -E 'tests passed' build/linux/ctest.log | tail -n 1 || echo "no Linux summary"
echo "Windows (under Wine):"
grep -E 'tests passed' build/windows/ctest.log | tail -n 1 || echo "no Windows summary"
exit $status
