#!/usr/bin/env bash
# Host symbolic links at the end of long paths, met by the Windows programs under Wine. Wine lists such a
# link as a reparse point but may open its target even when told not to follow it, so a deletion could
# reach through it; a Windows program cannot make these links itself, so this script makes them on the
# host, runs the programs on them, and checks on the host that nothing the links lead to changed.
#
#   host_links.sh [--emulator RUNNER] DELETEBENCH TESTS [REPORT]
#
# DELETEBENCH is tessvane-deletebench (the window's "Delete All" flow), TESTS the host_links GoogleTest
# binary, RUNNER what runs them (scripts/wine-run.sh for Windows builds), REPORT where the GoogleTest
# binary writes its XML report.
set -uo pipefail

runner=()
if [ "${1:-}" = "--emulator" ]; then
  runner=("$2")
  shift 2
fi
if [ $# -lt 2 ]; then
  echo "usage: host_links.sh [--emulator RUNNER] DELETEBENCH TESTS [REPORT]" >&2
  exit 2
fi
deletebench=$1
tests=$2
report=${3:-}

fixture=$(mktemp -d "${TMPDIR:-/tmp}/tessvane-links.XXXXXX") || exit 1
trap 'rm -rf "$fixture"' EXIT
status=0
fail() { echo "FAIL: $*"; status=1; }

# Lengths as the Windows program counts them: Wine shows the host's / as Z:\, and every name here is
# ASCII, so bytes are UTF-16 units.
windows_length() { printf 'Z:%s' "$1" | wc -c; }
windows_path() { printf 'Z:%s' "$1" | tr / '\\'; }
# A name starting with PREFIX, padded with x so that DIR/name is LENGTH units long as Windows sees it.
padded_name() {  # dir prefix length
  local pad=$(($3 - $(windows_length "$1/$2") ))
  [ "$pad" -ge 1 ] && [ "$pad" -le 250 ] || { echo "cannot pad $1/$2 to $3 units" >&2; return 1; }
  printf '%s%*s' "$2" "$pad" '' | tr ' ' x
}

# Canaries, outside every tree: each gets its own link, so that a change names the link that made it.
make_outside() {  # dir
  mkdir -p "$1/canary-dir" "$1/folder-canary-dir"
  printf 'canary file\n' >"$1/canary.txt"
  printf 'canary folder\n' >"$1/canary-dir/inside.txt"
  printf 'canary file behind a long folder\n' >"$1/folder-canary.txt"
  printf 'canary folder behind a long folder\n' >"$1/folder-canary-dir/inside.txt"
}

# A scanned tree: the folders on the way stay short of 260 units, the entries in them go beyond it.
#   <short>/file-link.x…  -> outside/canary.txt         <short>/dir-link.x… -> outside/canary-dir
#   <short>/real-file.x…  (a real file, which a deletion must remove)
#   <short>/folder.x…/{file-link,dir-link}  -> outside/folder-canary.txt, outside/folder-canary-dir
#   way -> outside/way, where a long file lies below the link: way/<long>/deep.txt
make_tree() {  # tree outside
  local tree=$1 outside=$2
  local short_length=$((200 - $(windows_length "$tree")))
  [ "$short_length" -ge 10 ] || { echo "the temporary folder $tree is too long for this fixture" >&2; return 1; }
  local short="$tree/$(printf '%*s' "$short_length" '' | tr ' ' s)"
  mkdir -p "$short"
  ln -s "$outside/canary.txt" "$short/$(padded_name "$short" file-link. 280)" || return 1
  ln -s "$outside/canary-dir" "$short/$(padded_name "$short" dir-link. 280)" || return 1
  printf 'to be deleted\n' >"$short/$(padded_name "$short" real-file. 280)" || return 1
  local folder
  folder="$short/$(padded_name "$short" folder. 265)" || return 1
  mkdir "$folder"
  ln -s "$outside/folder-canary.txt" "$folder/file-link.txt"
  ln -s "$outside/folder-canary-dir" "$folder/dir-link.dir"
  ln -s "$outside/way" "$tree/way"
  if [ ! -d "$outside/way" ]; then
    local deep
    deep=$(padded_name "$tree/way" deep. 270) || return 1
    mkdir -p "$outside/way/$deep"
    printf 'canary file behind a link on the way\n' >"$outside/way/$deep/deep.txt"
  fi
  [ "$(windows_length "$short")" -lt 260 ] || { echo "$short is long itself" >&2; return 1; }
}

# What lies outside, with each file's contents, to compare before and after a run.
snapshot() {  # dir
  (cd "$1" && find . -printf '%y %p\n' | LC_ALL=C sort && find . -type f -print0 | LC_ALL=C sort -z | xargs -0 cat)
}

check_outside() {  # label outside before
  local after
  after=$(snapshot "$2")
  if [ "$after" = "$3" ]; then
    echo "$1: every canary file and folder is still there with its contents"
  else
    fail "$1 changed what the links lead to:"
    diff <(printf '%s\n' "$3") <(printf '%s\n' "$after") | sed 's/^/    /'
  fi
}

# What a run left in a tree, each long name cut to its kind.
left_in() {  # tree
  (cd "$1" && find . -mindepth 1 -printf '%y %p\n' | sed -E 's/(file-link|dir-link|real-file|folder)\.x+/\1.x…/g; s/s{20,}/s…/g' | LC_ALL=C sort)
}

echo "== the window's Delete All flow (tessvane-deletebench) on host links"
run="$fixture/deletebench"
make_outside "$run/outside" && make_tree "$run/tree" "$run/outside" || { echo "FAIL: cannot build the fixture"; exit 1; }
before=$(snapshot "$run/outside")
output=$("${runner[@]}" "$deletebench" --log "$(windows_path "$run/tree")" 2>&1)
bench_status=$?
output=$(printf '%s\n' "$output" | tr -d '\r')
printf '%s\n' "$output" | sed 's/^/    /'
echo "    (exit status $bench_status)"
counts=$(printf '%s\n' "$output" | grep -E '^finds=[0-9]+ deleted=[0-9]+ failed=[0-9]+' | head -n 1)
if [ -z "$counts" ]; then
  fail "tessvane-deletebench printed no counts"
else
  finds=$(sed -E 's/^finds=([0-9]+).*/\1/' <<<"$counts")
  deleted=$(sed -E 's/.* deleted=([0-9]+).*/\1/' <<<"$counts")
  failed=$(sed -E 's/.* failed=([0-9]+).*/\1/' <<<"$counts")
  echo "Delete All: $finds finds, $deleted deleted, $failed failed"
  [ "$finds" -eq 6 ] || fail "the scan found $finds long entries, not the 6 the tree holds"
  [ $((deleted + failed)) -eq "$finds" ] || fail "$deleted deleted and $failed failed do not add up to $finds finds"
  [ "$bench_status" -eq 0 ] || [ "$failed" -gt 0 ] || fail "tessvane-deletebench ended with status $bench_status"
fi
if compgen -G "$run/tree/s*/real-file.*" >/dev/null; then fail "the real long file was not deleted"; fi
echo "left in the tree:"
left_in "$run/tree" | sed 's/^/    /'
check_outside "Delete All" "$run/outside" "$before"

echo "== removePath and removeWithin on host links (host_links GoogleTest cases)"
run="$fixture/tests"
cases=(by-path within way-check)
declare -A before_case
for c in "${cases[@]}"; do
  make_outside "$run/$c/outside" && make_tree "$run/$c/tree" "$run/$c/outside" ||
    { echo "FAIL: cannot build the fixture"; exit 1; }
  before_case[$c]=$(snapshot "$run/$c/outside")
done
gtest_args=(--gtest_color=no)
# GoogleTest under Wine takes a path without a drive as relative to its working folder.
if [ -n "$report" ]; then
  if [ ${#runner[@]} -gt 0 ]; then report=$(windows_path "$report"); fi
  gtest_args+=("--gtest_output=xml:$report")
fi
output=$(TESSVANE_HOST_LINKS=$(windows_path "$run") "${runner[@]}" "$tests" "${gtest_args[@]}" 2>&1)
tests_status=$?
output=$(printf '%s\n' "$output" | tr -d '\r')
printf '%s\n' "$output" | sed 's/^/    /'
[ "$tests_status" -eq 0 ] || fail "the host_links cases failed (exit status $tests_status)"
if grep -q '^\[  SKIPPED \]' <<<"$output"; then fail "host_links cases skipped although the fixture was there"; fi
grep -q '^\[  PASSED  \] 3 tests' <<<"$output" || [ "$tests_status" -ne 0 ] || fail "not all three host_links cases ran"
for c in "${cases[@]}"; do check_outside "the $c case" "$run/$c/outside" "${before_case[$c]}"; done

echo "== links whose targets Wine names almost like the links themselves"
# Wine opens a host link's target and names the opened file after it; the only tell is that name. These
# targets are named like their links but for the case of one folder, which the host tells apart, or but
# for the drive: Wine names a file by its path on its drive, and drive C: is a folder of the host too.
run="$fixture/twins"
mkdir -p "$run/tree/case" "$run/TREE/case" "$run/tree/drive"
twin=$(padded_name "$run/tree/drive" twin. 280) || exit 1
printf 'to be deleted\n' >"$run/tree/case/$(padded_name "$run/tree/case" real-file. 280)"
targets=()
if [ "$run/TREE" -ef "$run/tree" ]; then
  echo "SKIP the case twin: the host's folders here do not tell names apart by case"
else
  targets+=("$run/TREE/case/$twin")
  ln -s "${targets[-1]}" "$run/tree/case/$twin"
fi
drive_c=""
if [ ${#runner[@]} -gt 0 ]; then drive_c=$("${runner[@]}" winepath -u 'C:\' 2>/dev/null | tr -d '\r' | head -n 1); fi
drive_c=${drive_c%/}
if [ -z "$drive_c" ] || [ ! -d "$drive_c" ]; then
  echo "SKIP the drive twin: no Wine drive C: on the host to put its target on"
else
  # What goes at the end: the first folder of the fixture's path that C: did not have.
  made=$drive_c/$(cut -d/ -f2 <<<"$fixture")
  if [ -e "$made" ]; then made=$drive_c$fixture; fi
  mkdir -p "$drive_c$run/tree/drive" || exit 1
  trap 'rm -rf "$fixture" "$made"' EXIT
  targets+=("$drive_c$run/tree/drive/$twin")
  ln -s "${targets[-1]}" "$run/tree/drive/$twin"
fi
for target in "${targets[@]}"; do printf 'canary\n' >"$target"; done
output=$("${runner[@]}" "$deletebench" --log "$(windows_path "$run/tree")" 2>&1)
output=$(printf '%s\n' "$output" | tr -d '\r')
printf '%s\n' "$output" | grep -E '^finds=|^✗ Failed' | sed -E 's/x{20,}/x…/g; s/^/    /'
grep -qE "^finds=$((${#targets[@]} + 1)) deleted=1 failed=${#targets[@]} " <<<"$output" ||
  fail "Delete All should have deleted the real file and left ${#targets[@]} link(s)"
if compgen -G "$run/tree/case/real-file.*" >/dev/null; then fail "the real long file was not deleted"; fi
for target in "${targets[@]}"; do
  if [ "$(cat "$target" 2>/dev/null)" = canary ]; then echo "kept $target"; else fail "a link's target went: $target"; fi
done

echo "== names ending in a dot, which Wine names without it"
# Wine names "x." as "x": a real file so named is deleted, while a link so named whose target is its
# neighbour without the dot, one unit short of being a find itself, is refused and the neighbour stays.
run="$fixture/dots"
mkdir -p "$run/tree"
dotted=$(padded_name "$run/tree" real. 280) || exit 1
printf 'to be deleted\n' >"$run/tree/$dotted."
neighbour=$(padded_name "$run/tree" link. 259) || exit 1
printf 'canary\n' >"$run/tree/$neighbour"
ln -s "$run/tree/$neighbour" "$run/tree/$neighbour."
output=$("${runner[@]}" "$deletebench" --log "$(windows_path "$run/tree")" 2>&1)
output=$(printf '%s\n' "$output" | tr -d '\r')
printf '%s\n' "$output" | grep -E '^finds=|^✗ Failed' | sed -E 's/x{20,}/x…/g; s/^/    /'
grep -qE "^finds=2 deleted=1 failed=1 " <<<"$output" || fail "Delete All should have deleted the dotted file and refused the dotted link"
[ -e "$run/tree/$dotted." ] && fail "the real file whose name ends in a dot was not deleted"
if [ "$(cat "$run/tree/$neighbour" 2>/dev/null)" = canary ]; then echo "kept the dotted link's neighbour"; else fail "the dotted link's neighbour went"; fi

if [ $status -eq 0 ]; then echo "host links: PASSED"; else echo "host links: FAILED"; fi
exit $status
