#!/usr/bin/env bash
# Wall time and peak resident memory (GNU time, %M) of tulm on seven tree
# shapes, numbered as generated (each node after its parent) and at random
# (nodes 2..n renumbered, pairs shuffled, as a user's file may be), at NODES
# and 3 * NODES nodes (default 10 000), into a file and into a pipe. Against
# floors that only write the same bytes: into a file plainly and asking for
# all of them first (posix_fallocate), the faster of the two counting; into
# the same pipe. Each round runs every program once, in turn, each from a
# folder without an earlier output (removing a big old file is work of its
# own); medians and minima of the per-round ratios over RUNS rounds (default
# 5) are printed. The bytes are checked once per tree against the plain
# build (bench/tulm_plain.cpp). With REF=path/to/another/tulm, that program
# runs in each round as well, into the file.
# Usage: [REF=...] bash bench/tulm.sh [NODES [RUNS]]
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh
nodes=${1:-10000}
runs=${2:-5}
ref=${REF:+$(realpath "$REF")}
build=build/perf
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" --target tulm tulm_floor tulm_plain gen >/dev/null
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
  /usr/bin/time -f '%M' -o mem.txt "$@" >/dev/null
  end=$(now)
  echo "$(echo "($end - $start) / 1000000000" | bc -l) $(cat mem.txt)" >>"$file"
}
# piped FILE -- command...: the same with standard output into a pipe to cat.
piped() {
  local file=$1 start end
  shift
  start=$(now)
  { /usr/bin/time -f '%M' -o mem.txt "$@" | cat >/dev/null; }
  end=$(now)
  echo "$(echo "($end - $start) / 1000000000" | bc -l) $(cat mem.txt)" >>"$file"
}
col() { cut -d' ' -f"$1" "$2"; }
# ratios A B: per-round A / B, "median/min".
ratios() {
  paste -d' ' <(col 1 "$1") <(col 1 "$2") | awk '{print $1 / $2}' >r.txt
  printf '%.2f/%.2f' "$(median <r.txt)" "$(least <r.txt)"
}

printf '%-12s %-9s %7s %9s %11s %8s %9s %11s %8s %s\n' shape numbering n 'tulm s' 'file ratio' 'MiB' \
  'pipe s' 'pipe ratio' 'MiB' bytes
[ -n "$ref" ] && printf '%-40s %s\n' '' 'earlier build into the file: s, tulm ratio against it, MiB'
for size in "$nodes" $((3 * nodes)); do
  for shape in random path star binary caterpillar broom deep; do
    for numbering in generated shuffled; do
      "$top/$build/bench/gen" "$shape" "$size" $((size / 2)) 1 "$numbering" >tulm.in
      "$top/$build/bench/tulm_plain"
      want=$(md5sum <0-tulm.out)
      bytes=$(stat -c %s 0-tulm.out)
      rm -f fast.txt plain.txt held.txt floor.txt pipe.txt pfloor.txt ref.txt
      for ((r = 0; r < runs; r++)); do
        run fast.txt "$top/$build/tulm"
        run plain.txt "$top/$build/bench/tulm_floor" "$bytes"
        run held.txt "$top/$build/bench/tulm_floor" "$bytes" reserve
        piped pipe.txt "$top/$build/tulm" tulm.in -
        piped pfloor.txt "$top/$build/bench/tulm_floor" "$bytes" plain -
        if [ -n "$ref" ]; then run ref.txt "$ref"; fi
      done
      # The floor of each round: the faster of the plain and the reserving write.
      paste -d' ' plain.txt held.txt | awk '{print ($1 < $3 ? $1 : $3), $2}' >floor.txt
      "$top/$build/tulm"
      same=$([ "$(md5sum <0-tulm.out)" = "$want" ] && echo identical || echo DIFFERS)
      "$top/$build/tulm" tulm.in - | md5sum >piped.md5
      [ "$(cat piped.md5)" = "$want" ] || same="$same, pipe DIFFERS"
      printf '%-12s %-9s %7d %9.3f %11s %8.1f %9.3f %11s %8.1f %s\n' "$shape" "$numbering" "$size" \
        "$(col 1 fast.txt | median)" "$(ratios fast.txt floor.txt)" \
        "$(echo "$(col 2 fast.txt | sort -n | tail -n 1) / 1024" | bc -l)" \
        "$(col 1 pipe.txt | median)" "$(ratios pipe.txt pfloor.txt)" \
        "$(echo "$(col 2 pipe.txt | sort -n | tail -n 1) / 1024" | bc -l)" "$same"
      if [ -n "$ref" ]; then
        printf '%-40s %.3f %s %.1f\n' '' "$(col 1 ref.txt | median)" "$(ratios fast.txt ref.txt)" \
          "$(echo "$(col 2 ref.txt | sort -n | tail -n 1) / 1024" | bc -l)"
      fi
    done
  done
done
