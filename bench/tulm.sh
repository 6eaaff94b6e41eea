#!/usr/bin/env bash
# Wall time and peak resident memory (GNU time) of tulm at n = 10 000 on five
# tree shapes, against a floor program that only writes the same number of
# bytes to a file in the same folder. The two run in turn, RUNS times each;
# medians and minima are compared. The output is checked byte for byte against the plain
# build (bench/tulm_plain.cpp) once per shape.
# Usage: bash bench/tulm.sh [NODES [RUNS]]
set -euo pipefail
cd "$(dirname "$0")/.."
nodes=${1:-10000}
runs=${2:-5}
build=build/perf
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target tulm tulm_floor tulm_plain gen >/dev/null
top=$PWD
work=$(mktemp -d "${TMPDIR:-/tmp}/tulm-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

timed() {  # appends "wall_seconds peak_kib" of one run of "$@" to the file $out
  /usr/bin/time -f '%e %M' -a -o "$out" "$@" >/dev/null
}
median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
least() { sort -n | head -n 1; }
ratio() { echo "$1 / $2" | bc -l; }

printf '%-12s %12s %12s %14s %10s %s\n' shape 'tulm med/min' 'floor med/min' 'ratio med/min' peak_MiB output
for shape in random path star binary caterpillar; do
  "$top/$build/bench/gen" "$shape" "$nodes" $((nodes / 2)) > tulm.in
  "$top/$build/bench/tulm_plain"
  want=$(md5sum < 0-tulm.out)
  bytes=$(stat -c %s 0-tulm.out)
  rm -f fast.txt floor.txt
  for ((r = 0; r < runs; r++)); do
    out=fast.txt timed "$top/$build/tulm"
    out=floor.txt timed "$top/$build/bench/tulm_floor" "$bytes"
  done
  "$top/$build/tulm"
  same=$([ "$(md5sum < 0-tulm.out)" = "$want" ] && echo identical || echo DIFFERS)
  fast=$(cut -d' ' -f1 fast.txt | median)
  floor=$(cut -d' ' -f1 floor.txt | median)
  fastMin=$(cut -d' ' -f1 fast.txt | least)
  floorMin=$(cut -d' ' -f1 floor.txt | least)
  peak=$(cut -d' ' -f2 fast.txt | sort -n | tail -n 1)
  printf '%-12s %12s %13s %9.2f/%.2f %10.1f %s\n' "$shape" "$fast/$fastMin" "$floor/$floorMin" \
    "$(ratio "$fast" "$floor")" "$(ratio "$fastMin" "$floorMin")" "$(ratio "$peak" 1024)" "$same"
done
