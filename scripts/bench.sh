#!/usr/bin/env bash
# Builds the benchmarks and runs them next to their peers, printing every figure that bench/RESULTS.md
# records. Trees are generated under $BENCH_DATA (default build/bench-data), never in the sources.
#
#   scripts/bench.sh [all|scan|cli|memory|micro|gui|delete|move|longfiles|wine|winelongfiles|winecalls|mft|winemft]...     (default: all)
#
# Environment: BENCH_ROUNDS (alternating rounds of the scan and delete comparisons, default 5), BENCH_ENTRIES (size
# of the standard tree, default 500000), BENCH_DATA, BENCH_BUILD (Linux build directory, default
# build/bench-linux), BENCH_WIN_BUILD (default build/bench-windows), BENCH_NO_BUILD=1 (use the builds
# as they are), BENCH_GENERATOR (the tree generator, make_tree.py), BENCH_DELETEBENCH (the
# tessvane-deletebench the delete comparison runs, default the Linux build's), BENCH_LONG_FILES (entries
# of the longfiles tree, default 200000), BENCH_NTFS (where the mft part keeps its NTFS image of a million
# entries and the host copy of the same tree, default $BENCH_DATA/ntfs; made once, about 3 GiB of disk;
# shared by the mft and winemft parts).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"

rounds=${BENCH_ROUNDS:-5}
entries=${BENCH_ENTRIES:-500000}
data=$(realpath -m "${BENCH_DATA:-build/bench-data}")
build=${BENCH_BUILD:-build/bench-linux}
winbuild=${BENCH_WIN_BUILD:-build/bench-windows}
generator=${BENCH_GENERATOR:-$here/../shared/bench/make_tree.py}
jobs=$(nproc)
parts=("$@")
[ ${#parts[@]} -eq 0 ] && parts=(all)
wants() { local p; for p in "${parts[@]}"; do [ "$p" = all ] || [ "$p" = "$1" ] && return 0; done; return 1; }

echo "== machine: $(nproc) cores, $(awk '/MemTotal/ {printf "%.0f GB", $2/1048576}' /proc/meminfo), $(uname -sr)"
echo "   load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"

build_linux() {
  [ -n "${BENCH_NO_BUILD:-}" ] && return 0
  cmake --preset linux -B "$build" -DTESSVANE_BUILD_TESTS=OFF >/dev/null
  cmake --build "$build" -j "$jobs" --target tessvane-scanbench tessvane-deletebench tessvane-microbench \
    tessvane-guibench tessvane-screenreaderbench tessvane-cli tessvane-tablebench >/dev/null
}

# Wall seconds of one command, its output discarded.
seconds_of() {
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}

median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{v[NR]=$1} END {m=(NR%2)?v[(NR+1)/2]:(v[NR/2]+v[NR/2+1])/2; printf "%.3f", m}'; }

# A generated tree, made once and reused: $1 directory, $2 entries, $3 name of the line it printed.
tree_of() {
  local root=$1 count=$2
  if [ ! -f "$root.made" ]; then
    rm -rf "$root"
    mkdir -p "$(dirname "$root")"
    python3 "$generator" "$root" "$count" >"$root.made"
  fi
  cat "$root.made"
}

scan_comparison() {
  local root=$data/standard/tree
  echo "== scan: tessvane-scanbench against find and bfs on the standard tree, warm cache, $rounds alternating rounds"
  local made long
  made=$(tree_of "$root" "$entries")
  long=${made##*long=}
  echo "   generator: $made"
  find "$root" -false; bfs "$root" -false 2>/dev/null || true   # warm the cache
  local ours=() finds=() bfss=() line
  for _ in $(seq "$rounds"); do
    local start end
    start=$(date +%s.%N)
    line=$("$build/bench/tessvane-scanbench" "$root")
    end=$(date +%s.%N)
    ours+=("$(echo "$end - $start" | bc -l)")
    finds+=("$(seconds_of find "$root" -false)")
    bfss+=("$(seconds_of bfs "$root" -false)")
    echo "   $line | wall $(printf %.3f "${ours[-1]}") s, find $(printf %.3f "${finds[-1]}") s, bfs $(printf %.3f "${bfss[-1]}") s"
  done
  local m_ours m_find m_bfs
  m_ours=$(echo "${ours[*]}" | median)
  m_find=$(echo "${finds[*]}" | median)
  m_bfs=$(echo "${bfss[*]}" | median)
  echo "   median: tessvane-scanbench $m_ours s, find $m_find s, bfs $m_bfs s"
  echo "   ratio to find $(echo "$m_ours / $m_find" | bc -l | xargs printf %.2f) (target <= 0.60), to bfs $(echo "$m_ours / $m_bfs" | bc -l | xargs printf %.2f)"
  local found=${line#*finds=}
  found=${found%% *}
  if [ "$found" = "$long" ]; then echo "   finds=$found equals the generator's long=$long"; else echo "   MISMATCH: finds=$found, generator long=$long"; fi
}

cli_scan() {
  local root=$data/standard/tree
  echo "== cli: tessvane-cli scan ROOT --format csv --output FILE against tessvane-scanbench on the standard tree, warm cache, $rounds alternating rounds"
  local made long
  made=$(tree_of "$root" "$entries")
  long=${made##*long=}
  local report=$data/cli-report.csv
  find "$root" -false
  local clis=() benches=() start end code
  for _ in $(seq "$rounds"); do
    start=$(date +%s.%N)
    code=0
    "$build/cli/tessvane-cli" scan "$root" --format csv --output "$report" --quiet || code=$?
    end=$(date +%s.%N)
    [ "$code" = 1 ] || echo "   tessvane-cli ended with $code, expected 1 (finds listed)"
    clis+=("$(echo "$end - $start" | bc -l)")
    benches+=("$(seconds_of "$build/bench/tessvane-scanbench" "$root")")
    echo "   tessvane-cli $(printf %.3f "${clis[-1]}") s, tessvane-scanbench $(printf %.3f "${benches[-1]}") s"
  done
  local m_cli m_bench rows
  m_cli=$(echo "${clis[*]}" | median)
  m_bench=$(echo "${benches[*]}" | median)
  rows=$(($(wc -l <"$report") - 1))
  echo "   median: tessvane-cli $m_cli s, tessvane-scanbench $m_bench s"
  echo "   ratio $(echo "$m_cli / $m_bench" | bc -l | xargs printf %.2f) (target <= 1.10); csv rows=$rows, generator long=$long"
  rm -f "$report"
}

memory() {
  # A million finds of about 300 characters: folders of a thousand files, every path long.
  local root=$data/long/tree
  echo "== memory: tessvane-scanbench --peak-memory, a million finds of about 300 characters"
  if [ ! -f "$root.made" ]; then
    rm -rf "$root"
    mkdir -p "$(dirname "$root")"
    python3 bench/make_long_tree.py "$root" 1000000 300 >"$root.made"
  fi
  echo "   generator: $(cat "$root.made")"
  find "$root" -false
  "$build/bench/tessvane-scanbench" "$root" --peak-memory | sed 's/^/   /'
  echo "   (target: peak_rss_mb <= 700)"
}

micro() {
  echo "== micro: tessvane-microbench"
  "$build/bench/tessvane-microbench" --benchmark_counters_tabular=true 2>&1 | sed 's/^/   /'
}

gui() {
  echo "== gui: tessvane-guibench under Xvfb, a million finds"
  xvfb-run -a -s "-screen 0 1600x1000x24" "$build/bench/tessvane-guibench" 2>&1 | sed 's/^/   /'
  # Shaped names: the list's frames with Latin names and with Arabic, Hebrew and CJK ones, alternately;
  # then the idle window's memory after 10,000 rows of six scripts went through the list.
  local round scripts
  for round in 1 2; do
    for scripts in latin rtl; do
      echo "== gui ($scripts names, round $round)"
      xvfb-run -a -s "-screen 0 1600x1000x24" "$build/bench/tessvane-guibench" 1000000 "$scripts" 2>&1 \
        | grep -E '^(startup|panel_layout|list_scroll)' | sed 's/^/   /'
    done
  done
  echo "== gui: idle memory after 10,000 rows in six scripts (target: growth <= 10240 kB)"
  xvfb-run -a -s "-screen 0 1600x1000x24" "$build/bench/tessvane-guibench" 10000 six 2>&1 \
    | grep -E '^(startup|rows_memory)' | sed 's/^/   /'
  # A screen reader listening: rows read by index (target: median <= 2 ms), the list's frames with and
  # without it (target: the same within noise), the memory it adds with a million finds (target: <= 50 MB).
  echo "== gui: a screen reader with a million finds"
  xvfb-run -a -s "-screen 0 1600x1000x24" "$build/bench/tessvane-screenreaderbench" 2>&1 | sed 's/^/   /'
}

delete() {
  # Both sides delete the same entries of their own fresh copy of the standard tree, made the same way
  # (cp -a, then sync, then one find over it: warm cache, no dirty data from the copy left to write);
  # the order alternates round by round, with a sync after each deletion so that neither pays for the
  # other's write-back. Timed: Delete All from the answer to the end of the run (the scan before it is
  # not timed), and rm -rf of the top-level finds (the finds no other find contains) as a whole xargs
  # run; besides the wall time, the processor time each used, which other programs' load on the machine
  # changes far less. The copies' paths have the same length, so both hold the same long paths (how many
  # of the tree's paths are long depends on where the tree lies).
  local source=$data/standard/tree
  local bench=${BENCH_DELETEBENCH:-$build/bench/tessvane-deletebench}
  echo "== delete: Delete All through the window's flow against rm -rf of the same top-level finds, $rounds alternating rounds, warm cache"
  tree_of "$source" "$entries" >/dev/null
  local copy=$data/delete-copy
  rm -rf "$copy" && mkdir -p "$copy"
  cp -a "$source" "$copy/ours"
  "$bench" --top-level "$copy/ours" | sed -z "s|^$copy/ours|$copy/peer|" >"$data/delete-top-level.lst"
  rm -rf "$copy/ours"
  local count
  count=$(tr -cd '\0' <"$data/delete-top-level.lst" | wc -c)
  local ours=() peers=() ratios=() ours_cpu=() peers_cpu=() cpu_ratios=() ours_first=() rm_first=() line
  # rm -rf timed by GNU time: wall seconds, and the processor time of xargs and the rm processes it ran.
  local times=$data/delete-rm.time
  run_rm() {
    /usr/bin/time -f "%e %U %S" -o "$times" xargs -0 rm -rf <"$data/delete-top-level.lst"
    rm_seconds=$(cut -d' ' -f1 "$times")
    rm_cpu=$(awk '{printf "%.3f", $2 + $3}' "$times")
  }
  for round in $(seq "$rounds"); do
    rm -rf "$copy" && mkdir -p "$copy"
    cp -a "$source" "$copy/ours"
    cp -a "$source" "$copy/peer"
    sync
    find "$copy" -false
    local load rm_seconds rm_cpu ours_seconds cpu
    load=$(cut -d' ' -f1 /proc/loadavg)
    if [ $((round % 2)) -eq 1 ]; then
      line=$("$bench" "$copy/ours" || true)
      sync
      run_rm
      sync
    else
      run_rm
      sync
      line=$("$bench" "$copy/ours" || true)
      sync
    fi
    ours_seconds=${line#* seconds=}
    ours_seconds=${ours_seconds%% *}
    cpu=${line##*cpu_seconds=}
    cpu=${cpu%% *}
    ours+=("$ours_seconds")
    peers+=("$rm_seconds")
    ours_cpu+=("$cpu")
    peers_cpu+=("$rm_cpu")
    ratios+=("$(echo "$ours_seconds / $rm_seconds" | bc -l)")
    cpu_ratios+=("$(echo "$cpu / $rm_cpu" | bc -l)")
    if [ $((round % 2)) -eq 1 ]; then ours_first+=("${ratios[-1]}"); else rm_first+=("${ratios[-1]}"); fi
    echo "   round $round ($([ $((round % 2)) -eq 1 ] && echo "Delete All first" || echo "rm -rf first"), load $load): $line | rm -rf $(printf %.3f "$rm_seconds") s, cpu $rm_cpu s; ratio $(printf %.2f "${ratios[-1]}"), cpu $(echo "$cpu / $rm_cpu" | bc -l | xargs printf %.2f)"
  done
  local m_ours m_rm m_ours_cpu m_rm_cpu
  m_ours=$(echo "${ours[*]}" | median)
  m_rm=$(echo "${peers[*]}" | median)
  m_ours_cpu=$(echo "${ours_cpu[*]}" | median)
  m_rm_cpu=$(echo "${peers_cpu[*]}" | median)
  echo "   rm -rf was given the $count top-level finds"
  echo "   median wall: Delete All $m_ours s, rm -rf $m_rm s; ratio of the medians $(echo "$m_ours / $m_rm" | bc -l | xargs printf %.2f) (target <= 1.20), median of the rounds' ratios $(echo "${ratios[*]}" | median)"
  # On this machine whichever side runs second in a round was the slower one, sync between them or
  # not: the wall ratio is given for each order, and the mean of the two, in which the order cancels.
  if [ ${#rm_first[@]} -gt 0 ]; then
    local m_first m_second
    m_first=$(echo "${ours_first[*]}" | median)
    m_second=$(echo "${rm_first[*]}" | median)
    echo "   wall ratio by order: Delete All first $m_first, rm -rf first $m_second; mean of the two $(echo "($m_first + $m_second) / 2" | bc -l | xargs printf %.2f)"
  fi
  echo "   median processor time: Delete All $m_ours_cpu s, rm -rf $m_rm_cpu s; ratio $(echo "$m_ours_cpu / $m_rm_cpu" | bc -l | xargs printf %.2f), median of the rounds' ratios $(echo "${cpu_ratios[*]}" | median)"
  echo "   load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
  rm -rf "$copy" "$data/delete-top-level.lst" "$times"
}

move() {
  # "Move Selected…" with every find checked against "Delete All" of the same finds, each on its own
  # fresh copy of one tree: BENCH_MOVE_FINDS long files (default 10000) in one folder below a long path,
  # each with a little content, so that a move is one rename per find and a deletion one removal. The
  # destination is a short folder beside the copy, on the same file system. The order alternates round by
  # round with a sync between the two; timed from the answer to the end of the run, as delete.
  local count=${BENCH_MOVE_FINDS:-10000}
  local bench=${BENCH_DELETEBENCH:-$build/bench/tessvane-deletebench}
  local source=$data/move-source
  echo "== move: Move Selected (all $count finds) against Delete All of the same finds, $rounds alternating rounds, warm cache"
  rm -rf "$source"
  # The folder's path in the copies stays below 260 units (so that it is no find itself), each file's
  # reaches past it.
  python3 - "$source" "$count" "$data/move-copy/deleted" <<'PY'
import os, sys
root, count, copy = sys.argv[1], int(sys.argv[2]), sys.argv[3]
folder_length = 230 - len("Z:" + copy)
names = []
while folder_length > 1:
    names.append("d" * min(60, folder_length - 1))
    folder_length -= len(names[-1]) + 1
deep = os.path.join(root, "tree", *names)
os.makedirs(deep)
for i in range(count):
    with open(os.path.join(deep, "file%06d-" % i + "f" * 40 + ".txt"), "w") as f:
        f.write("x" * 100)
PY
  local copy=$data/move-copy moves=() deletes=() ratios=() line seconds
  for round in $(seq "$rounds"); do
    rm -rf "$copy" && mkdir -p "$copy/dest"
    cp -a "$source/tree" "$copy/moved"
    cp -a "$source/tree" "$copy/deleted"
    sync
    find "$copy" -false
    local first second
    if [ $((round % 2)) -eq 1 ]; then first=move; else first=delete; fi
    for side in $first $([ "$first" = move ] && echo delete || echo move); do
      if [ "$side" = move ]; then
        line=$("$bench" --move-to "$copy/dest" "$copy/moved" || true)
      else
        line=$("$bench" "$copy/deleted" || true)
      fi
      sync
      seconds=${line#* seconds=}
      seconds=${seconds%% *}
      if [ "$side" = move ]; then moves+=("$seconds"); else deletes+=("$seconds"); fi
      echo "   round $round, $side: $line"
    done
    ratios+=("$(echo "${moves[-1]} / ${deletes[-1]}" | bc -l)")
  done
  local m_move m_delete
  m_move=$(echo "${moves[*]}" | median)
  m_delete=$(echo "${deletes[*]}" | median)
  echo "   median wall: Move Selected $m_move s, Delete All $m_delete s; ratio of the medians $(echo "$m_move / $m_delete" | bc -l | xargs printf %.2f) (target <= 1.20), median of the rounds' ratios $(echo "${ratios[*]}" | median)"
  rm -rf "$copy" "$source"
}

# The Windows build of the scan against the plain walker of ../shared/bench/peer_walk.c (FindFirstFileExW,
# large fetch, no attributes or probes), both under Wine with the same prefix, alternately. Wine starts
# in well under a second of each run; both figures are the programs' own seconds.
# $1: standard (the default) or longfiles, the tree of long_files below, where the lock probes are
# nearly all the work.
wine_scan() {
  local tree=${1:-standard}
  local root=$data/$tree/tree
  echo "== wine: tessvane-scanbench.exe against peer_walk.exe under Wine on the $tree tree, $rounds alternating rounds"
  local peer=$winbuild/peer_walk.exe
  if [ -z "${BENCH_NO_BUILD:-}" ]; then
    cmake --preset windows -B "$winbuild" -DTESSVANE_BUILD_BENCH=ON -DTESSVANE_BUILD_TESTS=OFF >/dev/null
    cmake --build "$winbuild" -j "$jobs" --target tessvane-scanbench >/dev/null
  fi
  if [ -z "${BENCH_NO_BUILD:-}" ] || [ ! -f "$peer" ]; then
    x86_64-w64-mingw32-gcc -O2 -municode -o "$peer" "$here/../shared/bench/peer_walk.c"
  fi
  local made long
  if [ "$tree" = longfiles ]; then
    make_long_files_tree "$root"
    made=$(cat "$root.made")
  else
    made=$(tree_of "$root" "$entries")
  fi
  long=${made##*long=}
  long=${long%% *}
  local extended
  extended='\\?\Z:'$(printf %s "$root" | tr / '\\')
  scripts/wine-run.sh "$peer" "$extended" >/dev/null   # the prefix, the cache
  local ours=() peers=() line peer_out
  for _ in $(seq "$rounds"); do
    line=$(scripts/wine-run.sh "$winbuild/bench/tessvane-scanbench.exe" "$root" | tr -d '\r')
    peer_out=$(scripts/wine-run.sh "$peer" "$extended" | tr -d '\r' | tr '\n' ' ')
    ours+=("$(printf %s "$line" | sed -n 's/.*seconds=\([0-9.]*\).*/\1/p')")
    peers+=("$(printf %s "$peer_out" | sed -n 's/.*seconds \([0-9.]*\).*/\1/p')")
    echo "   $line | peer_walk: $peer_out"
  done
  local m_ours m_peer
  m_ours=$(echo "${ours[*]}" | median)
  m_peer=$(echo "${peers[*]}" | median)
  echo "   median: tessvane-scanbench.exe $m_ours s, peer_walk.exe $m_peer s"
  echo "   ratio to peer_walk $(echo "$m_ours / $m_peer" | bc -l | xargs printf %.2f) (target <= 1.00); generator long=$long"
}

# Where Wine's time goes: system calls of the program's process and of a wineserver of its own (a
# private prefix, so that nobody else's Wine shares it), for both programs on a small tree, less what
# Wine's start alone costs (`cmd /c exit` counted the same way). Wine's services are started before each
# counted run and outside its count: they outlive the program, and strace -f would wait for them.
wine_calls() {
  local root=$data/small/tree
  echo "== winecalls: system calls under Wine per entry, tessvane-scanbench.exe and peer_walk.exe, small tree"
  local made
  made=$(tree_of "$root" 20000)
  echo "   generator: $made"
  local visited=${made#entries=}
  visited=${visited%% *}
  local prefix=$data/wineprefix-calls
  local extended
  extended='\\?\Z:'$(printf %s "$root" | tr / '\\')
  WINEPREFIX=$prefix scripts/wine-run.sh cmd /c exit >/dev/null 2>&1 || true   # creates the prefix once
  local program base_client=0 base_server=0
  for program in "cmd /c exit" "$winbuild/bench/tessvane-scanbench.exe $root" "$winbuild/peer_walk.exe $extended"; do
    WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
    WINEPREFIX=$prefix wineserver -w 2>/dev/null || true
    strace -f -c -o "$data/server.strace" env WINEPREFIX="$prefix" wineserver -f -p 2 &
    local server=$!
    sleep 1
    WINEPREFIX=$prefix scripts/wine-run.sh cmd /c exit >/dev/null 2>&1 || true
    # shellcheck disable=SC2086
    WINEPREFIX=$prefix strace -f -c -o "$data/client.strace" scripts/wine-run.sh $program >/dev/null 2>&1 || true
    WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
    wait "$server" 2>/dev/null || true
    local client server_calls
    client=$(awk '/total$/ {print $(NF-2)}' "$data/client.strace")
    server_calls=$(awk '/total$/ {print $(NF-2)}' "$data/server.strace")
    if [ "$program" = "cmd /c exit" ]; then
      base_client=$client
      base_server=$server_calls
      echo "   Wine's start alone (cmd /c exit, with the services started before it): client $client calls, wineserver $server_calls"
      continue
    fi
    echo "   ${program%% *}: client $client calls, $(echo "($client - $base_client) / $visited" | bc -l | xargs printf %.1f) an entry beyond Wine's start; wineserver $server_calls, $(echo "($server_calls - $base_server) / $visited" | bc -l | xargs printf %.1f) an entry"
    echo "     client's most frequent: $(sort -k4 -n -r "$data/client.strace" | awk 'NF>=5 && $NF!="total" {printf "%s %s, ", $NF, $4}' | head -c 300)"
    echo "     wineserver's most frequent: $(sort -k4 -n -r "$data/server.strace" | awk 'NF>=5 && $NF!="total" {printf "%s %s, ", $NF, $4}' | head -c 300)"
  done
}

# A tree where nearly every entry is a long file, so that the lock probe of each file is most of the
# scan: bench/make_long_tree.py's folders of a thousand files, every path about 300 characters.
make_long_files_tree() {
  local root=$1
  if [ ! -f "$root.made" ]; then
    rm -rf "$root"
    mkdir -p "$(dirname "$root")"
    python3 bench/make_long_tree.py "$root" "${BENCH_LONG_FILES:-200000}" 300 >"$root.made"
  fi
}

long_files() {
  local root=$data/longfiles/tree
  local count=${BENCH_LONG_FILES:-200000}
  echo "== longfiles: tessvane-scanbench against find and bfs, $count entries nearly all long files, $rounds alternating rounds"
  make_long_files_tree "$root"
  echo "   generator: $(cat "$root.made")"
  find "$root" -false
  local ours=() finds=() bfss=() line start end
  for _ in $(seq "$rounds"); do
    start=$(date +%s.%N)
    line=$("$build/bench/tessvane-scanbench" "$root")
    end=$(date +%s.%N)
    ours+=("$(echo "$end - $start" | bc -l)")
    finds+=("$(seconds_of find "$root" -false)")
    bfss+=("$(seconds_of bfs "$root" -false)")
    echo "   $line | wall $(printf %.3f "${ours[-1]}") s, find $(printf %.3f "${finds[-1]}") s, bfs $(printf %.3f "${bfss[-1]}") s"
  done
  local m_ours m_find m_bfs
  m_ours=$(echo "${ours[*]}" | median)
  m_find=$(echo "${finds[*]}" | median)
  m_bfs=$(echo "${bfss[*]}" | median)
  echo "   median: tessvane-scanbench $m_ours s, find $m_find s, bfs $m_bfs s"
  echo "   ratio to find $(echo "$m_ours / $m_find" | bc -l | xargs printf %.2f), to bfs $(echo "$m_ours / $m_bfs" | bc -l | xargs printf %.2f) (no target)"
}

# mft: the scan from an NTFS volume's file table (an image of a million entries, about 1 % of them long,
# mounted through ntfs-3g) against find -false over the same tree on the host's own file system,
# alternating, warm; where the table scan's time goes and its peak memory. Needs root (to mount) and
# libntfs-3g's headers: the image is written by bench/ntfs_fill.c, since creating a million entries
# through the FUSE mount would take hours.
# The million-entry NTFS image and the host copy of its tree, made once under $BENCH_NTFS, the image
# mounted read-only at vmnt; prints the directory. Fails (status 1) without root or /dev/fuse.
ntfs_volume() {
  local dir count=1000000
  dir=$(realpath -m "${BENCH_NTFS:-$data/ntfs}")
  if [ "$(id -u)" -ne 0 ] || [ ! -e /dev/fuse ]; then return 1; fi
  mkdir -p "$dir"
  if [ ! -f "$dir/bench.complete" ]; then
    echo "== making the NTFS image and the host copy under $dir (once)" >&2
    gcc -O2 -o "$dir/ntfs_fill" bench/ntfs_fill.c -lntfs-3g >&2
    rm -f "$dir/bench.img"; truncate -s 4G "$dir/bench.img"
    mkntfs -Q -q -F -c 4096 "$dir/bench.img" 2>/dev/null >&2
    # The same tree twice, measured below folders of the same length ("vmnt" and "host").
    python3 bench/make_volume_tree.py --plan "$dir/vmnt" "$count" | "$dir/ntfs_fill" "$dir/bench.img" >&2
    rm -rf "$dir/host"; mkdir -p "$dir/host"
    python3 bench/make_volume_tree.py "$dir/host" "$count" >"$dir/host.made"
    touch "$dir/bench.complete"
  fi
  mkdir -p "$dir/vmnt"
  mountpoint -q "$dir/vmnt" || ntfs-3g -o ro "$dir/bench.img" "$dir/vmnt"
  echo "$dir"
}

mft_scan() {
  local dir
  if ! dir=$(ntfs_volume); then echo "== mft: skipped (needs root and /dev/fuse)"; return 0; fi
  local cli="$build/cli/tessvane-cli" ours=() finds=() line
  echo "== mft: tessvane-cli scan from the file table of $(cat "$dir/host.made") against find -false on the host copy, warm, $rounds alternating rounds"
  find "$dir/host" -false; "$cli" scan "$dir/vmnt" --format csv --quiet >/dev/null || true   # warm
  for ((i = 0; i < rounds; i++)); do
    ours+=("$(seconds_of "$cli" scan "$dir/vmnt" --format csv --quiet || true)")
    finds+=("$(seconds_of find "$dir/host" -false)")
    echo "   round $((i + 1)): table scan $(printf %.3f "${ours[-1]}") s, find $(printf %.3f "${finds[-1]}") s"
  done
  local m_ours m_find
  m_ours=$(echo "${ours[*]}" | median)
  m_find=$(echo "${finds[*]}" | median)
  echo "   median: table scan $m_ours s, find $m_find s, ratio $(echo "$m_ours / $m_find" | bc -l | xargs printf %.2f) (target <= 0.50)"
  echo "   source: $("$cli" scan "$dir/vmnt" --format json --quiet | grep -o '"source": "[a-z]*"')"
  echo "   where the time goes: $("$build/bench/tessvane-tablebench" "$dir/vmnt")"
  echo "   peak memory of the cli's table scan: $({ /usr/bin/time -f %M "$cli" scan "$dir/vmnt" --format csv --quiet >/dev/null; } 2>&1 | tail -n1) KiB"
  echo "   the walk of the same mount through ntfs-3g, once: $(printf %.3f "$(seconds_of "$cli" scan "$dir/vmnt" --format csv --quiet --walk || true)") s"
}

# winemft: the Windows build under Wine reading the same volume's file table (Y: the ntfs-3g mount, \\.\Y:
# the image through a dosdevices "y::" link, in a prefix of its own) against the Wine walk of the host copy
# (Z:), both `tessvane-cli.exe scan ... --format csv --quiet` timed whole (Wine's start included),
# alternating, with the load at each round; then where the table scan's time goes (tessvane-tablebench.exe).
# A wineserver is kept running through the part, so that neither side pays for starting it.
wine_mft_scan() {
  local dir
  if ! dir=$(ntfs_volume); then echo "== winemft: skipped (needs root and /dev/fuse)"; return 0; fi
  if [ -z "${BENCH_NO_BUILD:-}" ]; then
    cmake --preset windows -B "$winbuild" -DTESSVANE_BUILD_BENCH=ON -DTESSVANE_BUILD_TESTS=OFF >/dev/null
    cmake --build "$winbuild" -j "$jobs" --target tessvane-cli tessvane-tablebench >/dev/null
  fi
  local prefix=$data/wineprefix-mft
  export WINEPREFIX=$prefix
  scripts/wine-run.sh cmd /c exit >/dev/null 2>&1 || true   # creates the prefix once
  ln -sfn "$dir/vmnt" "$prefix/dosdevices/y:"
  ln -sfn "$dir/bench.img" "$prefix/dosdevices/y::"
  # A wineserver of the prefix's own, persistent from now on, and Wine's services started once, so
  # that no timed run pays for starting them (a server still running from the line above would refuse
  # to become persistent and go away between runs).
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  wineserver -p
  scripts/wine-run.sh cmd /c exit >/dev/null 2>&1 || true
  local cli=$winbuild/cli/tessvane-cli.exe host
  host='Z:'$(printf %s "$dir/host" | tr / '\\')
  echo "== winemft: tessvane-cli.exe scan Y:\\ (the file table) against the Wine walk of the host copy $host, $(cat "$dir/host.made"), $rounds alternating rounds"
  local source
  source=$(scripts/wine-run.sh "$cli" scan 'Y:\' --format json --quiet 2>/dev/null | grep -o '"source": "[a-z]*"' || true)
  echo "   source: $source"
  scripts/wine-run.sh "$cli" scan "$host" --format csv --quiet >/dev/null 2>&1 || true   # warm
  local tables=() walks=() ratios=() load
  for ((i = 0; i < rounds; i++)); do
    load=$(cut -d' ' -f1 /proc/loadavg)
    tables+=("$(seconds_of scripts/wine-run.sh "$cli" scan 'Y:\' --format csv --quiet 2>/dev/null || true)")
    walks+=("$(seconds_of scripts/wine-run.sh "$cli" scan "$host" --format csv --quiet 2>/dev/null || true)")
    ratios+=("$(echo "${walks[-1]} / ${tables[-1]}" | bc -l)")
    echo "   round $((i + 1)) (load $load): table scan $(printf %.3f "${tables[-1]}") s, Wine walk $(printf %.3f "${walks[-1]}") s, $(printf %.1f "${ratios[-1]}") x"
  done
  local m_table m_walk
  m_table=$(echo "${tables[*]}" | median)
  m_walk=$(echo "${walks[*]}" | median)
  echo "   median: table scan $m_table s, Wine walk $m_walk s, $(echo "$m_walk / $m_table" | bc -l | xargs printf %.1f) x faster (target >= 10); median of the rounds' $(echo "${ratios[*]}" | median | xargs printf %.1f) x"
  echo "   where the time goes: $(scripts/wine-run.sh "$winbuild/bench/tessvane-tablebench.exe" 'Y:\' | tr -d '\r')"
  echo "   Wine's own start, its server running (cmd /c exit): $(printf %.3f "$(seconds_of scripts/wine-run.sh cmd /c exit)") s"
  wineserver -k 2>/dev/null || true
  unset WINEPREFIX
}

if wants scan || wants cli || wants memory || wants micro || wants gui || wants delete || wants move || wants longfiles || wants mft; then build_linux; fi
wants scan && scan_comparison
wants cli && cli_scan
wants memory && memory
wants micro && micro
wants gui && gui
wants delete && delete
wants move && move
wants longfiles && long_files
wants wine && wine_scan standard
wants winelongfiles && wine_scan longfiles
wants winecalls && wine_calls
wants mft && mft_scan
wants winemft && wine_mft_scan
echo "   load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
