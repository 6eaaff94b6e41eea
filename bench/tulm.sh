#!/usr/bin/env bash
# Wall time and peak resident memory (GNU time, %M) of tulm on every shape
# of tulm --generate, numbered as generated (each node after its parent) and at random
# (nodes 2..n renumbered, pairs shuffled, as a user's file may be), at NODES
# and 3 * NODES nodes (default 10 000), into a file and into a pipe. Against
# floors that only write the same bytes: into a file plainly and asking for
# all of them first (posix_fallocate), into a pipe plainly and widening it
# first (F_SETPIPE_SZ), the faster of each two counting. Paired: each round
# runs every program once, in turn, each from a folder without an earlier
# output (removing a big old file is work of its own), tulm first in even
# rounds and last in odd ones; medians and minima of the per-round ratios
# over RUNS rounds (default 5) are printed, and the load average (1 minute)
# before and after a tree's rounds. The bytes are checked once per tree,
# into the file and the pipe, against the plain build (bench/tulm_plain.cpp,
# O(n^3): up to PLAIN nodes, default 10 000) or, above that, against tulm
# on one thread (-T 1).
#   REF=path/to/another/tulm  that program runs in each round too, into the
#                             file and the pipe, and tulm's time is also
#                             given over its (paired, round by round)
#   CORES=0,1                 every program runs on those CPUs alone
#                             (taskset -c), as on a machine of two cores
#   SHAPES="path star"        only those shapes; NUMBERINGS="shuffled" likewise
#   SIZES="10000"             only those sizes (default NODES and 3 * NODES)
# Usage: [REF=...] [CORES=...] bash bench/tulm.sh [NODES [RUNS]]
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh
nodes=${1:-10000}
runs=${2:-5}
ref=${REF:+$(realpath "$REF")}
shapes=${SHAPES:-random uniform path star caterpillar broom binary spider lobster comb deep branchy
  comet zigzag brush}
plain=${PLAIN:-10000}
numberings=${NUMBERINGS:-generated shuffled}
sizes=${SIZES:-$nodes $((3 * nodes))}
pin=()
[ -n "${CORES:-}" ] && pin=(taskset -c "$CORES")
build=build/perf
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j4 --target tulm tulm_floor tulm_plain >/dev/null
top=$PWD
work=$(mktemp -d "${TMPDIR:-/tmp}/tulm-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

# run FILE -- command...: appends "seconds peak_kib" of one run to FILE.
run() {
  local file=$1 start end
  shift
  rm -f 0-tulm.out
  start=$(now)
  "${pin[@]}" /usr/bin/time -f '%M' -o mem.txt "$@" >/dev/null
  end=$(now)
  echo "$(echo "($end - $start) / 1000000000" | bc -l) $(cat mem.txt)" >>"$file"
}
# piped FILE -- command...: the same with standard output into a pipe to cat.
piped() {
  local file=$1 start end
  shift
  start=$(now)
  { "${pin[@]}" /usr/bin/time -f '%M' -o mem.txt "$@" | "${pin[@]}" cat >/dev/null; }
  end=$(now)
  echo "$(echo "($end - $start) / 1000000000" | bc -l) $(cat mem.txt)" >>"$file"
}
col() { cut -d' ' -f"$1" "$2"; }
# ratios A B: per-round A / B, "median/min".
ratios() {
  paste -d' ' <(col 1 "$1") <(col 1 "$2") | awk '{print $1 / $2}' >r.txt
  printf '%.2f/%.2f' "$(median <r.txt)" "$(least <r.txt)"
}
mib() { echo "$(col 2 "$1" | sort -n | tail -n 1) / 1024" | bc -l; }

echo "runs: $runs${CORES:+, on CPUs $CORES}; load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-12s %-9s %6s %8s %10s %6s %8s %10s %6s' shape numbering n 'tulm s' 'file' 'MiB' \
  'pipe s' 'pipe' 'MiB'
[ -n "$ref" ] && printf ' %8s %10s %6s %10s %6s' 'ref s' 'vs ref' 'MiB' 'pipe vs' 'MiB'
printf ' %s %s\n' bytes load
for size in $sizes; do
  for shape in $shapes; do
    for numbering in $numberings; do
      tree "$top/$build/tulm" "$shape" "$size" $((size / 2)) "$numbering" >tulm.in
      if [ "$size" -le "$plain" ]; then
        "$top/$build/bench/tulm_plain"
      else
        "$top/$build/tulm" -q -T 1
      fi
      want=$(md5sum <0-tulm.out)
      bytes=$(stat -c %s 0-tulm.out)
      rm -f 0-tulm.out fast.txt plain.txt held.txt floor.txt pipe.txt pplain.txt pwide.txt \
        pfloor.txt ref.txt rpipe.txt
      before=$(cut -d' ' -f1 /proc/loadavg)
      for ((r = 0; r < runs; r++)); do
        ((r % 2 == 0)) && run fast.txt "$top/$build/tulm"
        run plain.txt "$top/$build/bench/tulm_floor" "$bytes"
        run held.txt "$top/$build/bench/tulm_floor" "$bytes" reserve
        ((r % 2 == 1)) && run fast.txt "$top/$build/tulm"
        if [ -n "$ref" ]; then run ref.txt "$ref"; fi
        ((r % 2 == 0)) && piped pipe.txt "$top/$build/tulm" tulm.in -
        piped pplain.txt "$top/$build/bench/tulm_floor" "$bytes" plain -
        piped pwide.txt "$top/$build/bench/tulm_floor" "$bytes" wide -
        ((r % 2 == 1)) && piped pipe.txt "$top/$build/tulm" tulm.in -
        if [ -n "$ref" ]; then piped rpipe.txt "$ref" tulm.in -; fi
      done
      after=$(cut -d' ' -f1 /proc/loadavg)
      # The floor of each round: the faster of the plain and the reserving write.
      paste -d' ' plain.txt held.txt | awk '{print ($1 < $3 ? $1 : $3), $2}' >floor.txt
      paste -d' ' pplain.txt pwide.txt | awk '{print ($1 < $3 ? $1 : $3), $2}' >pfloor.txt
      rm -f 0-tulm.out
      "${pin[@]}" "$top/$build/tulm"
      same=$([ "$(md5sum <0-tulm.out)" = "$want" ] && echo identical || echo DIFFERS)
      "${pin[@]}" "$top/$build/tulm" tulm.in - | md5sum >piped.md5
      [ "$(cat piped.md5)" = "$want" ] || same="$same, pipe DIFFERS"
      rm -f 0-tulm.out
      printf '%-12s %-9s %6d %8.3f %10s %6.1f %8.3f %10s %6.1f' "$shape" "$numbering" "$size" \
        "$(col 1 fast.txt | median)" "$(ratios fast.txt floor.txt)" "$(mib fast.txt)" \
        "$(col 1 pipe.txt | median)" "$(ratios pipe.txt pfloor.txt)" "$(mib pipe.txt)"
      if [ -n "$ref" ]; then
        printf ' %8.3f %10s %6.1f %10s %6.1f' "$(col 1 ref.txt | median)" \
          "$(ratios fast.txt ref.txt)" "$(mib ref.txt)" "$(ratios pipe.txt rpipe.txt)" \
          "$(mib rpipe.txt)"
      fi
      printf ' %s %s\n' "$same" "$before-$after"
    done
  done
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
