#!/usr/bin/env bash
# A move of a long tree's finds into a short folder and the way back, by tessvane-cli on a real tree: the
# tree afterwards holds exactly what it held before (names, kinds, sizes, contents by hash, link targets),
# the destination only the record, and the look-alike folder beside the tree (reached by a link from inside
# it) is never touched. Run natively with the Linux build, and under Wine with the Windows build (Wine sees
# the host's tree through Z:).
#
#   move_restore.sh [--emulator RUNNER] CLI
set -uo pipefail

runner=()
if [ "${1:-}" = "--emulator" ]; then
  runner=("$2")
  shift 2
fi
if [ $# -ne 1 ]; then
  echo "usage: move_restore.sh [--emulator RUNNER] CLI" >&2
  exit 2
fi
cli=$1
if [ ${#runner[@]} -eq 0 ] && [ "$(id -u)" != 0 ]; then
  echo "SKIP: moving needs root on Linux"
  exit 77
fi
top=$(mktemp -d "${TMPDIR:-/tmp}/tessvane-move-restore.XXXXXX") || exit 1
trap 'umount "$top/mnt" 2> /dev/null; rm -rf "$top"' EXIT

# The path a program is given: the host's own under Linux, Z: and backslashes under Wine.
spelled() {
  if [ ${#runner[@]} -gt 0 ]; then printf 'Z:%s' "$1" | tr / '\\'; else printf '%s' "$1"; fi
}
# Every entry below $1 with its kind, size, link target and contents' hash, in byte order.
manifest() {
  (cd "$1" && find . -mindepth 1 -printf '%P|%y|%l|' -exec sh -c \
    'if [ -f "$1" ] && [ ! -L "$1" ]; then stat -c %s "$1" | tr -d "\n"; printf "|"; sha256sum < "$1" | cut -c1-64; else echo; fi' \
    _ {} \; | LC_ALL=C sort)
}

a=$(printf 'a%.0s' $(seq 100))
b=$(printf 'b%.0s' $(seq 100))
# The folder holding the finds is 255 characters long as a Windows path (Z: in front), so that it is not a
# find itself and everything in it is.
c_length=$((255 - 2 - ${#top} - 6 - 202))  # "Z:", the top, "/tree/", "a.../b.../"
c=$(printf 'c%.0s' $(seq "$c_length"))
for base in tree outside; do
  deep="$top/$base/$a/$b/$c"
  mkdir -p "$deep/folder/nested" "$deep/Проект 项目 مشروع"
  printf 'one\n' > "$deep/one.txt"
  printf 'two\n' > "$deep/two.txt"
  head -c 70000 /dev/urandom > "$deep/folder/nested/blob.bin"
  printf 'inner\n' > "$deep/folder/inner.txt"
  printf 'unicode\n' > "$deep/Проект 项目 مشروع/отчёт.txt"
done
ln -s "$top/outside/$a" "$top/tree/$a/$b/$c/link"
# Already there in the destination: a moved find takes the next number instead.
mkdir -p "$top/short"
printf 'mine\n' > "$top/short/one.txt"

before_tree=$(manifest "$top/tree")
before_outside=$(manifest "$top/outside")
status=0
fail() { echo "FAIL: $*"; status=1; }

moved=$("${runner[@]}" "$cli" move "$(spelled "$top/tree")" --to "$(spelled "$top/short")" --yes --quiet --walk 2>&1)
echo "$moved" | sed 's/^/  move: /'
[ -e "$top/tree/$a/$b/$c/one.txt" ] && fail "one.txt is still in the tree after the move"
[ "$(cat "$top/short/one (2).txt" 2>/dev/null)" = one ] || fail "one.txt did not arrive as 'one (2).txt'"
[ "$(cat "$top/short/one.txt")" = mine ] || fail "the destination's own one.txt was replaced"
if [ ${#runner[@]} -gt 0 ]; then
  # Wine opens what a host link leads to in its place, so a rename would move the target: refused.
  [ -L "$top/tree/$a/$b/$c/link" ] && [ ! -e "$top/short/link" ] || fail "the host link was not left in place under Wine"
  echo "$moved" | grep -q 'link: Request not supported\.' || fail "the refusal of the host link was not reported"
else
  [ -L "$top/short/link" ] || fail "the link did not move itself"
fi
[ "$(manifest "$top/outside")" = "$before_outside" ] || fail "the move changed the look-alike outside the tree"
record=$(ls "$top/short" | grep '^tessvane-moves-.*\.jsonl$')
[ -n "$record" ] || fail "no record in the destination"

restored=$("${runner[@]}" "$cli" restore "$(spelled "$top/short/$record")" --yes --quiet 2>&1)
echo "$restored" | sed 's/^/  restore: /'
[ "$(manifest "$top/tree")" = "$before_tree" ] || {
  fail "the tree is not as it was after the restore"
  diff <(echo "$before_tree") <(manifest "$top/tree") | head -20
}
[ "$(manifest "$top/outside")" = "$before_outside" ] || fail "the restore changed the look-alike outside the tree"
left=$(cd "$top/short" && ls -A | LC_ALL=C sort | tr '\n' '|')
[ "$left" = "one.txt|$record|${record%.jsonl}.txt|" ] || fail "the destination holds more than its own file and the record: $left"

# Again: nothing left to put back, nothing changes.
"${runner[@]}" "$cli" restore "$(spelled "$top/short/$record")" --yes --quiet > /dev/null 2>&1
[ "$(manifest "$top/tree")" = "$before_tree" ] || fail "a second restore changed the tree"

# An ntfs-3g mount refuses renames that never replace: the move is refused before anything moves, and
# the check leaves nothing behind.
if [ ${#runner[@]} -eq 0 ] && command -v mkntfs > /dev/null && command -v ntfs-3g > /dev/null; then
  truncate -s 16M "$top/ntfs.img" && mkntfs -F -q -f "$top/ntfs.img" > /dev/null 2>&1 && mkdir "$top/mnt" &&
    ntfs-3g "$top/ntfs.img" "$top/mnt" 2> /dev/null
  if mountpoint -q "$top/mnt"; then
    mkdir -p "$top/mnt/tree/$a/$b/$c" "$top/mnt/short"
    printf 'one\n' > "$top/mnt/tree/$a/$b/$c/one.txt"
    refused=$("$cli" move "$top/mnt/tree" --to "$top/mnt/short" --yes --quiet --walk 2>&1)
    code=$?
    [ $code -eq 2 ] || fail "a move on ntfs-3g exited $code, not 2: $refused"
    echo "$refused" | grep -q 'cannot rename an entry without the risk of replacing' ||
      fail "the ntfs-3g refusal does not say why: $refused"
    [ -e "$top/mnt/tree/$a/$b/$c/one.txt" ] || fail "a find left the tree on ntfs-3g"
    [ -z "$(ls -A "$top/mnt/short")" ] || fail "the check left something in the destination: $(ls -A "$top/mnt/short")"
    umount "$top/mnt"
  else
    echo "note: no ntfs-3g mount here; its refusal was not tried"
  fi
fi

[ $status -eq 0 ] && echo "PASS: moved and restored, the tree as it was, the look-alike untouched"
exit $status
