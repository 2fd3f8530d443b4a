# Shared by the attacks on table scans (sourced): a work folder with an NTFS image mounted through
# ntfs-3g, the program run natively or under Wine (X: the mount, \\.\X: the image), and the comparison
# of a table scan with the walk.
#
#   attack_image_start EMULATOR CLI WORK  sets emulator, cli, work, image ($work/volume.img), mnt
#                                         ($work/mnt), program (the command that runs the program) and
#                                         failures=0; needs root; on exit Wine's server ends, a script's
#                                         own cleanup_extra runs, and the mount goes
#   new_image IMAGE SIZE                  a fresh NTFS image mounted at $mnt
#   show_to_wine                          under Wine: X: the mount, \\.\X: the image (the prefix made once)
#   run ARGS...                           the program, natively or under Wine
#   root_of RELATIVE                      $mnt/RELATIVE as the program takes it ("" for the mount itself)
#   table_lists_what_walk_lists ROOT PATTERN WHAT [PREFIX]
#                                         held when the table scan lists nothing matching PATTERN (WHAT
#                                         says what that would be) and the same as the walk; otherwise
#                                         FAIL and one more failure; sets source
set -euo pipefail

attack_image_start() {
  emulator=$1
  cli=$2
  work=$3
  [ "$(id -u)" -eq 0 ] || { echo "needs root"; exit 2; }
  rm -rf "$work"
  mkdir -p "$work/mnt"
  image="$work/volume.img"
  mnt="$work/mnt"
  failures=0
  program=("$cli")
  if [ "$emulator" = wine ]; then
    export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    program=(wine "$cli")
  fi
  trap attack_image_cleanup EXIT
}

attack_image_cleanup() {
  [ "$emulator" = wine ] && { wineserver -k 2>/dev/null || true; }
  if declare -F cleanup_extra >/dev/null; then cleanup_extra || true; fi
  mountpoint -q "$mnt" && umount "$mnt" || true
}

new_image() {
  truncate -s "$2" "$1"
  mkntfs -q -F -f "$1" >/dev/null 2>&1
  ntfs-3g "$1" "$mnt"
}

show_to_wine() {
  [ "$emulator" = wine ] || return 0
  [ -d "$WINEPREFIX" ] || { wineboot --init >/dev/null 2>&1 || true; wineserver -w || true; }
  ln -sfn "$mnt" "$WINEPREFIX/dosdevices/x:"
  ln -sfn "$image" "$WINEPREFIX/dosdevices/x::"
}

run() { "${program[@]}" "$@"; }

root_of() {
  if [ "$emulator" = wine ]; then echo "X:\\$1"; else echo "$mnt${1:+/$1}"; fi
}

table_lists_what_walk_lists() {
  local root=$1 pattern=$2 what=$3 prefix=${4:-} table walk
  source=$(run scan "$root" --format json --quiet 2>/dev/null | grep -o '"source": "[a-z]*"' || true)
  table=$(run scan "$root" --format csv --quiet 2>/dev/null || true)
  walk=$(run scan "$root" --format csv --quiet --walk 2>/dev/null || true)
  if printf '%s\n' "$table" | grep -q "$pattern"; then
    echo "FAIL: ${prefix}the table scan ($source) lists $what:"
    printf '%s\n' "$table" | grep "$pattern" | cut -c1-160
    failures=$((failures + 1))
    return 1
  elif [ "$table" != "$walk" ]; then
    echo "FAIL: ${prefix}the table scan ($source) differs from the walk"
    failures=$((failures + 1))
    return 1
  fi
  echo "held: ${prefix}the scan ($source) lists what the walk lists"
}
