#!/usr/bin/env bash
# Changes made on the host between two finds of a batch deletion by a Windows program under Wine, with
# canaries outside the scanned tree. A Windows program can neither mount nor make host links, so this
# script builds the fixture, names it in TESSVANE_HOST_CHANGES (a Windows path), runs the cases, makes
# the host-side change when a case asks for it, and checks on the host that every canary kept its file.
#
#   host_changes.sh [--emulator RUNNER] TESTS [REPORT]
#
# volumes/<case>: two folders on two file systems that Wine shows with the same identity. Wine gives
#   every file of a tmpfs the volume serial 0 and its inode number as file index, and a fresh tmpfs
#   numbers its entries from the same start, so the first folder made in each of two fresh ones has the
#   same serial and index. scanned/m and other/m are each a fresh tmpfs; scanned/m/tree is the scanned
#   root, other/m/tree the canary with the same names. The case moves scanned/ away and other/ in.
# link-above-root: the root is reached through a link, L -> real. Between two finds the host moves the
#   tree to real2, points L there (the root's path leads to the same folder again) and leaves at
#   real/tree a link to the canary folder victim/, whose a/f2 is a hard link of the tree's a/f2 (the
#   file's other name, which lies outside the tree and must stay).
set -uo pipefail

runner=()
if [ "${1:-}" = "--emulator" ]; then
  runner=("$2")
  shift 2
fi
if [ $# -lt 1 ]; then
  echo "usage: host_changes.sh [--emulator RUNNER] TESTS [REPORT]" >&2
  exit 2
fi
tests=$1
report=${2:-}

fixture=$(mktemp -d "${TMPDIR:-/tmp}/tessvane-changes.XXXXXX") || exit 1
helper=""
cleanup() {
  [ -n "$helper" ] && kill "$helper" 2>/dev/null
  # The cases move the mounted folders: whatever is mounted below the fixture now, by where it is now.
  grep -o " $fixture/[^ ]*" /proc/mounts | sort -r | while read -r m; do umount -l "$m"; done
  rm -rf "$fixture"
}
trap cleanup EXIT
windows_path() { printf 'Z:%s' "$1" | tr / '\\'; }
status=0
fail() { echo "FAIL: $*"; status=1; }

volume_cases=(before-the-first-find between-two-finds)
for c in "${volume_cases[@]}"; do
  for side in scanned other; do
    mkdir -p "$fixture/volumes/$c/$side/m"
    if ! mount -t tmpfs -o size=1m tessvane-changes "$fixture/volumes/$c/$side/m" 2>/dev/null; then
      echo "SKIP: cannot mount a tmpfs here (not root, or no mount permission)"
      exit 0
    fi
    mkdir -p "$fixture/volumes/$c/$side/m/tree/a"
  done
  for f in f1 f2; do
    printf 'to be deleted\n' >"$fixture/volumes/$c/scanned/m/tree/a/$f"
    printf 'canary\n' >"$fixture/volumes/$c/other/m/tree/a/$f"
  done
  if [ "$(stat -c %i "$fixture/volumes/$c/scanned/m/tree")" != "$(stat -c %i "$fixture/volumes/$c/other/m/tree")" ]; then
    echo "SKIP: two fresh tmpfs did not number their first folders alike"
    exit 0
  fi
done

link=$fixture/link-above-root
mkdir -p "$link/real/tree/a" "$link/real2" "$link/victim/a"
printf 'to be deleted\n' >"$link/real/tree/a/f1"
printf 'canary\n' >"$link/victim/a/f2"
ln "$link/victim/a/f2" "$link/real/tree/a/f2"
ln -s real "$link/L"
# The change, made when the case asks for it ("go") and said done ("done").
(
  while [ ! -e "$link/go" ]; do sleep 0.05; done
  mv "$link/real/tree" "$link/real2/tree"
  ln -sfn real2 "$link/L"
  ln -s ../victim "$link/real/tree"
  touch "$link/done"
) &
helper=$!

gtest_args=(--gtest_color=no)
if [ -n "$report" ]; then
  if [ ${#runner[@]} -gt 0 ]; then report=$(windows_path "$report"); fi
  gtest_args+=("--gtest_output=xml:$report")
fi
output=$(TESSVANE_HOST_CHANGES=$(windows_path "$fixture") "${runner[@]}" "$tests" "${gtest_args[@]}" 2>&1)
tests_status=$?
output=$(printf '%s\n' "$output" | tr -d '\r')
printf '%s\n' "$output" | sed 's/^/    /'
[ "$tests_status" -eq 0 ] || fail "the host_changes cases failed (exit status $tests_status)"
if grep -q '^\[  SKIPPED \]' <<<"$output"; then fail "cases skipped although the fixture was there"; fi
for c in "${volume_cases[@]}"; do
  # A case that ran moved other/ in as scanned/: the canary is there now; a case that did not run (its
  # cases are disabled while the hole they show stays open) left it in other/.
  for f in f1 f2; do
    kept=""
    for side in scanned other; do
      [ "$(cat "$fixture/volumes/$c/$side/m/tree/a/$f" 2>/dev/null)" = canary ] && kept=$side
    done
    if [ -n "$kept" ]; then echo "volumes/$c: kept the canary $f (in $kept/)"; else fail "volumes/$c: the canary $f on the other file system went"; fi
  done
done
if [ "$(cat "$link/victim/a/f2" 2>/dev/null)" = canary ]; then
  echo "link-above-root: kept the canary's name a/f2"
else
  fail "link-above-root: the canary's name a/f2, outside the tree, went"
fi
exit "$status"
