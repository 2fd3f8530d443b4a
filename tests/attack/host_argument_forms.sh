#!/usr/bin/env bash
# tessvane-cli on Linux, given a host path: it must delete in the folder that host path names, never in
# a neighbour. Each case makes the named folder and a neighbour (the canary) with a long file each, runs
# `delete NAMED --yes`, and fails when the neighbour's file went.
#
#   host_argument_forms.sh CLI WORK_DIRECTORY     (as root; WORK_DIRECTORY is created)
set -euo pipefail
cli=$1 work=$2
long=$(printf 'l%.0s' $(seq 1 250))
failed=0
case_() {  # label named-host-path neighbour-host-path
  local label=$1 named=$2 neighbour=$3
  rm -rf "$work"; mkdir -p "$work"
  mkdir -p "$named/$long" "$neighbour/$long"
  echo listed > "$named/$long/f"
  echo canary > "$neighbour/$long/f"
  (cd "$work" && "$cli" delete "${4:-$named}" --yes >"$work.out" 2>&1) || true
  if [ -f "$neighbour/$long/f" ]; then
    echo "held: $label"
  else
    echo "FAIL: $label: the neighbour's file $neighbour/$long/f went"; sed 's/^/    /' "$work.out" | head -5
    failed=1
  fi
}
# A host name holding a backslash names one folder on Linux; the command line took it as a Windows path.
case_ 'a backslash in a host name' "$work/a\\b" "$work/a/b"
# A host name ending in a dot or a space is its own folder on Linux; Windows' rule would drop the ending.
case_ 'a host name ending in a dot' "$work/data." "$work/data"
case_ 'a host name ending in a space' "$work/data " "$work/data"
# A relative host path whose first name has a colon second ("Z:x") is a folder in the current one.
case_ 'a relative host path "Z:x"' "$work/Z:x" "$work/x" "Z:x"
exit $failed
