#!/usr/bin/env bash
# Wall time and peak resident memory (GNU time, %M) of tulm on seven tree
# shapes at n = NODES (default 10 000) and a caterpillar of 3 * NODES, against
# a floor program that only writes the same number of bytes to a file in the
# same folder, and against the same floor asking for all its bytes first
# (posix_fallocate), as tulm does. They run in turn, RUNS times each (default
# 9), each from a folder without an earlier output (removing a big old file is
# work of its own); medians and minima are compared. The output is checked byte for byte
# against the plain build (bench/tulm_plain.cpp) once per shape.
# With REF=path/to/another/tulm, that program runs in turn as well.
# Usage: [REF=...] bash bench/tulm.sh [NODES [RUNS]]
set -euo pipefail
cd "$(dirname "$0")/.."
nodes=${1:-10000}
runs=${2:-9}
ref=${REF:+$(realpath "$REF")}
build=build/perf
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target tulm tulm_floor tulm_plain gen >/dev/null
top=$PWD
work=$(mktemp -d "${TMPDIR:-/tmp}/tulm-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

timed() {  # appends "wall_seconds peak_kib" of one run of "$@" to the file $out
  rm -f 0-tulm.out
  local start end
  start=$(date +%s%N)
  /usr/bin/time -f '%M' -o mem.txt "$@" >/dev/null
  end=$(date +%s%N)
  echo "$(echo "($end - $start) / 1000000000" | bc -l) $(cat mem.txt)" >> "$out"
}
median() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
least() { sort -g | head -n 1; }
ratio() { echo "$1 / $2" | bc -l; }

printf '%-16s %13s %13s %11s %13s %11s %9s %s\n' shape 'tulm med/min' 'floor med/min' 'ratio' \
  'reserving' 'ratio' peak_MiB output
[ -n "$ref" ] && printf '%-16s %13s %13s %11s %9s\n' '' 'ref med/min' '' 'ref/tulm' ref_MiB
for case in random path star binary caterpillar broom deep caterpillar:3; do
  shape=${case%%:*}
  size=$nodes
  [ "$case" != "$shape" ] && size=$((nodes * ${case##*:}))
  "$top/$build/bench/gen" "$shape" "$size" $((size / 2)) > tulm.in
  "$top/$build/bench/tulm_plain"
  want=$(md5sum < 0-tulm.out)
  bytes=$(stat -c %s 0-tulm.out)
  rm -f fast.txt floor.txt held.txt ref.txt
  for ((r = 0; r < runs; r++)); do
    out=fast.txt timed "$top/$build/tulm"
    out=floor.txt timed "$top/$build/bench/tulm_floor" "$bytes"
    out=held.txt timed "$top/$build/bench/tulm_floor" "$bytes" reserve
    if [ -n "$ref" ]; then out=ref.txt timed "$ref"; fi
  done
  "$top/$build/tulm"
  same=$([ "$(md5sum < 0-tulm.out)" = "$want" ] && echo identical || echo DIFFERS)
  f=$(cut -d' ' -f1 fast.txt | median)
  fl=$(cut -d' ' -f1 floor.txt | median)
  fm=$(cut -d' ' -f1 fast.txt | least)
  flm=$(cut -d' ' -f1 floor.txt | least)
  hd=$(cut -d' ' -f1 held.txt | median)
  hdm=$(cut -d' ' -f1 held.txt | least)
  peak=$(cut -d' ' -f2 fast.txt | sort -n | tail -n 1)
  printf '%-16s %6.3f/%.3f %6.3f/%.3f %5.2f/%.2f %6.3f/%.3f %5.2f/%.2f %9.1f %s\n' "$shape n=$size" \
    "$f" "$fm" "$fl" "$flm" "$(ratio "$f" "$fl")" "$(ratio "$fm" "$flm")" "$hd" "$hdm" \
    "$(ratio "$f" "$hd")" "$(ratio "$fm" "$hdm")" "$(ratio "$peak" 1024)" "$same"
  if [ -n "$ref" ]; then
    rf=$(cut -d' ' -f1 ref.txt | median)
    rm_=$(cut -d' ' -f1 ref.txt | least)
    rp=$(cut -d' ' -f2 ref.txt | sort -n | tail -n 1)
    printf '%-16s %6.3f/%.3f %13s %5.2f/%.2f %9.1f\n' '' "$rf" "$rm_" '' \
      "$(ratio "$rf" "$f")" "$(ratio "$rm_" "$fm")" "$(ratio "$rp" 1024)"
  fi
done
