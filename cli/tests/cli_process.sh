#!/usr/bin/env bash
# tessvane-cli itself on a real tree: its finds are the window's (tessvane-scanbench runs the window's
# scan on the same tree) and the tree's own count of long paths, in every format; "delete" refuses
# without --yes where nobody can be asked, "--dry-run" touches nothing, Ctrl+C at its question deletes
# nothing, and "delete --yes" leaves exactly the entries that were not finds. Deleting needs an
# administrator (root on Linux): without one that part is skipped (exit 77).
#
#   cli_process.sh EMULATOR|none CLI SCANBENCH|none WORK_DIRECTORY
set -euo pipefail
emulator=$1 cli=$2 scanbench=$3 work=$4

run() { if [ "$emulator" = none ]; then "$@"; else "$emulator" "$@"; fi; }
# A folder as the program is given it: the host path natively, Wine's Z: form for the Windows build.
arg() { if [ "$emulator" = none ]; then printf '%s' "$1"; else printf 'Z:%s' "${1//\//\\}"; fi; }
fail() { echo "FAIL: $*" >&2; exit 1; }
expect_code() {  # expected actual what
  [ "$1" = "$2" ] || fail "$3: exit code $2, expected $1"
  echo "ok: $3 (exit $2)"
}

rm -rf "$work"
mkdir -p "$work"
tree=$work/tree

# The tree: folders nested deep enough that the lower levels are long, with a file of each kind (a
# comma in its name among them) at every level, and an empty long folder. Prints the number of finds
# and of entries; keeps the paths that are not finds, relative to the tree.
read -r finds entries < <(python3 - "$tree" "$work/not-finds.txt" <<'PY'
import os, sys
tree, keep_list = sys.argv[1], sys.argv[2]
def windows_length(path):  # UTF-16 units of the path as the program shows it (Z: is /)
    return len(("Z:" + path.replace("/", "\\")).encode("utf-16-le")) // 2
os.makedirs(tree)
level = tree
for i in range(8):
    open(os.path.join(level, f"file {i}.txt"), "w").write("x" * i)
    open(os.path.join(level, f"comma,{i}.csv"), "w").write("")
    level = os.path.join(level, f"level{i}_" + "d" * 50)
    os.makedirs(level)
os.makedirs(os.path.join(level, "empty_" + "e" * 60))
finds = entries = 0
kept = []
for directory, folders, files in os.walk(tree):
    for name in folders + files:
        path = os.path.join(directory, name)
        entries += 1
        if windows_length(path) >= 260:
            finds += 1
        else:
            kept.append(os.path.relpath(path, tree))
open(keep_list, "w").write("\n".join(sorted(kept)) + "\n")
print(finds, entries)
PY
)
[ "$finds" -gt 10 ] && [ "$finds" -lt "$entries" ] || fail "the tree has $finds finds of $entries entries"
echo "tree: $entries entries, $finds of them long"

# The window's scan of the same tree.
if [ "$scanbench" != none ]; then
  line=$(run "$scanbench" "$(arg "$tree")" | tr -d '\r')
  window_finds=${line#*finds=}
  window_finds=${window_finds%% *}
  [ "$window_finds" = "$finds" ] || fail "the window finds $window_finds, the tree has $finds long paths ($line)"
  echo "ok: the window's scan finds $window_finds"
fi

code=0
run "$cli" scan "$(arg "$tree")" --format csv --output "$(arg "$work/finds.csv")" --quiet || code=$?
expect_code 1 "$code" "scan --format csv --output"
rows=$(($(grep -c $'\r$' "$work/finds.csv") - 1))
[ "$rows" = "$finds" ] || fail "csv has $rows rows, expected $finds"
head -n 1 "$work/finds.csv" | grep -qx $'path,length,type,size,locked,lock_error\r' || fail "csv header"
echo "ok: csv has $rows rows"

code=0
run "$cli" scan "$(arg "$tree")" --format json >"$work/finds.json" 2>"$work/json.err" || code=$?
expect_code 1 "$code" "scan --format json"
python3 - "$work/finds.json" "$finds" "$entries" <<'PY' || fail "json report"
import json, sys
document = json.load(open(sys.argv[1], encoding="utf-8"))
finds, entries = int(sys.argv[2]), int(sys.argv[3])
assert len(document["finds"]) == finds, (len(document["finds"]), finds)
assert document["scanned"] == entries + 1, (document["scanned"], entries + 1)  # the root is scanned too
assert document["stopped"] is False
assert all(f["length"] >= 260 for f in document["finds"])
assert {f["type"] for f in document["finds"]} == {"file", "directory"}
assert all((f["size"] is None) == (f["type"] == "directory") for f in document["finds"])
PY
echo "ok: json lists $finds finds of $((entries + 1)) entries scanned"

code=0
run "$cli" scan "$(arg "$tree")" >"$work/finds.txt" || code=$?
expect_code 1 "$code" "scan (text)"
grep -qx "Total items: $finds" "$work/finds.txt" || fail "text report total"
[ "$(grep -c '^Path: ' "$work/finds.txt")" = "$finds" ] || fail "text report blocks"
echo "ok: the text report lists $finds finds"

code=0
run "$cli" scan "$(arg "$work/no-such-folder")" >/dev/null 2>"$work/missing.err" || code=$?
expect_code 2 "$code" "scan of a missing folder"
grep -q "cannot access folder" "$work/missing.err" || fail "missing folder message: $(cat "$work/missing.err")"

list_tree() { (cd "$tree" && find . -mindepth 1 | sed 's|^\./||' | LC_ALL=C sort); }
LC_ALL=C sort "$work/not-finds.txt" | sed '/^$/d' >"$work/not-finds.sorted"
list_tree >"$work/before.txt"

code=0
run "$cli" delete "$(arg "$tree")" --dry-run >"$work/dry-run.txt" || code=$?
expect_code 1 "$code" "delete --dry-run"
[ "$(($(wc -l <"$work/dry-run.txt") - 1))" = "$finds" ] || fail "dry run lists $(wc -l <"$work/dry-run.txt") lines"
list_tree | cmp -s - "$work/before.txt" || fail "--dry-run changed the tree"

code=0
run "$cli" delete "$(arg "$tree")" </dev/null >"$work/refused.out" 2>"$work/refused.err" || code=$?
if grep -q "administrator" "$work/refused.err"; then
  expect_code 2 "$code" "delete without administrator rights"
  list_tree | cmp -s - "$work/before.txt" || fail "a refused deletion changed the tree"
  echo "SKIP: not an administrator (root on Linux), delete --yes not tried"
  exit 77
fi
expect_code 2 "$code" "delete with no terminal and no --yes"
grep -q -- "--yes" "$work/refused.err" || fail "refusal message: $(cat "$work/refused.err")"
list_tree | cmp -s - "$work/before.txt" || fail "a refused deletion changed the tree"

# Ctrl+C for real: on a terminal (a pseudo-terminal from script(1)) delete asks, and the interrupt key
# typed at the question reaches the program as SIGINT. Natively only: Wine gives no console on a pty.
if [ "$emulator" = none ] && command -v script >/dev/null; then
  mkfifo "$work/keys"
  (
    code=0
    script -qfec "$(printf '%q delete %q' "$cli" "$tree")" /dev/null <"$work/keys" >"$work/ctrl-c.out" 2>&1 || code=$?
    echo "$code" >"$work/ctrl-c.code"
  ) &
  exec 3>"$work/keys"
  for _ in $(seq 300); do grep -q '\[y/N\]' "$work/ctrl-c.out" 2>/dev/null && break; sleep 0.1; done
  printf '\003' >&3
  exec 3>&-
  wait
  expect_code 130 "$(cat "$work/ctrl-c.code")" "Ctrl+C at the question on a terminal"
  # The program's own ending, not the shell's report of a process killed by the signal.
  grep -q "Nothing was deleted." "$work/ctrl-c.out" || fail "after Ctrl+C: $(cat "$work/ctrl-c.out")"
  list_tree | cmp -s - "$work/before.txt" || fail "Ctrl+C at the question changed the tree"
fi

code=0
run "$cli" delete "$(arg "$tree")" --yes --quiet </dev/null >"$work/deleted.txt" || code=$?
expect_code 0 "$code" "delete --yes"
grep -q "Succeeded: $finds" "$work/deleted.txt" || fail "summary: $(cat "$work/deleted.txt")"
list_tree >"$work/after.txt"
cmp -s "$work/after.txt" "$work/not-finds.sorted" || {
  diff "$work/not-finds.sorted" "$work/after.txt" | head -n 20 >&2
  fail "what is left is not exactly what was not found"
}
echo "ok: delete --yes left exactly the $((entries - finds)) entries that were not finds"
rm -rf "$work"
