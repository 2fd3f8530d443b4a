#!/usr/bin/env bash
# Table scans of a mounted image that ntfs-3g keeps writing meanwhile: folders with files move between
# the root, a folder below it and a folder outside it; files are made and removed below and outside
# the root; folders are removed and made again (their records reused). Files named outside_* are only
# ever made in the outside folder and never moved. Every scan must end, list no outside_* file, and
# list only paths below the root; the source (mft or walk) is counted.
#
# usage: table_live_churn.sh EMULATOR CLI WORK [SCANS]
#   EMULATOR: none (the Linux build) or wine (the Windows build; X: is the mount, \\.\X: the image)
# Needs root, mkntfs, ntfs-3g and FUSE. Prints held:/FAIL:; exit 0 only if everything held.
scans=${4:-20}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here/ntfs_image.sh"
attack_image_start "$1" "$2" "$3"
churner=
cleanup_extra() { [ -n "$churner" ] && kill "$churner" 2>/dev/null && wait "$churner" 2>/dev/null; }

long=$(printf 'l%.0s' $(seq 1 245))
new_image "$image" 32M
mkdir -p "$mnt/root/$long/sub" "$mnt/outside/$long"
for i in $(seq 1 8); do
  mkdir -p "$mnt/root/$long/m$i"
  for j in $(seq 1 20); do echo x >"$mnt/root/$long/m$i/moving_$j"; done
done
show_to_wine
root=$(root_of root)

churn() {
  local n=0 places=("$mnt/root/$long" "$mnt/root/$long/sub" "$mnt/outside/$long")
  while :; do
    n=$((n + 1))
    i=$((n % 8 + 1))
    for place in "${places[@]}"; do
      if [ -d "$place/m$i" ]; then
        mv "$place/m$i" "${places[$(((n / 8) % 3))]}/m$i" 2>/dev/null || true
        break
      fi
    done
    echo x >"$mnt/outside/$long/outside_$n"
    rm -f "$mnt/outside/$long/outside_$((n - 40))"
    echo x >"$mnt/root/$long/new_$n"
    rm -f "$mnt/root/$long/new_$((n - 40))"
    if [ $((n % 5)) -eq 0 ]; then
      rm -rf "$mnt/root/$long/sub"
      mkdir "$mnt/root/$long/sub"
    fi
  done
}
churn &
churner=$!

declare -A sources=()
finds=0
for s in $(seq 1 "$scans"); do
  status=0
  out=$(timeout 120 "${program[@]}" scan "$root" --format json --quiet 2>&1) || status=$?
  printf '%s\n' "$out" >"$work/scan_$s.json"
  source=$(printf '%s\n' "$out" | grep -o '"source": "[a-z]*"' | head -1 || true)
  sources[$source]=$((${sources[$source]:-0} + 1))
  finds=$((finds + $(printf '%s\n' "$out" | grep -o '"path": ' | wc -l)))
  # 3: a folder the churn removed or replaced while the scan read it, which the report names.
  if [ -z "$source" ] || { [ "$status" -gt 1 ] && [ "$status" -ne 3 ]; }; then
    echo "FAIL: scan $s ended with status $status: $(printf '%s\n' "$out" | tail -2 | cut -c1-200)"
    failures=$((failures + 1))
  elif printf '%s\n' "$out" | grep -q 'outside_'; then
    echo "FAIL: scan $s ($source) lists a file that was only ever outside the root"
    failures=$((failures + 1))
  elif printf '%s\n' "$out" | awk -F'"' '$2 == "root" && !r { r = $4 "\\\\" } $2 == "path" && index($4, r) != 1 && $4 != substr(r, 1, length(r) - 2) { bad = 1 } END { exit !bad }'; then
    echo "FAIL: scan $s ($source) lists a path not below the root"
    failures=$((failures + 1))
  fi
done
for k in "${!sources[@]}"; do echo "sources: ${k:-none}: ${sources[$k]}"; done
[ "$failures" -eq 0 ] && echo "held: $scans scans while the volume changed ($finds finds listed in all)"
[ "$failures" -eq 0 ]
