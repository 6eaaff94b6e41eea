#!/usr/bin/env bash
# quellar in two measures.
# 1. Capacity (N = K = 104): instructions (valgrind --tool=callgrind) on four
#    shapes, two also numbered at random, against a floor program that opens
#    both files, reads two integers and writes one.
# 2. Scale (N = K = NODES, default 10 000): wall time and peak resident memory
#    (GNU time, %M) on seven shapes, numbered as generated and at random
#    (nodes 2..n renumbered, pairs shuffled), against a plain O(N * K) counter
#    (bench/quellar_plain.cpp: one row of K cells per node, one prefix-sum pass
#    per child, scalar -O2). The two run in turn, RUNS times each (default 7),
#    each from a folder without an earlier output; medians and minima are
#    compared, and the answers must agree.
# Usage: bash bench/quellar.sh [NODES [RUNS]]
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh
nodes=${1:-10000}
runs=${2:-7}
build=build/perf
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target quellar quellar_floor quellar_plain gen >/dev/null
top=$PWD
work=$(mktemp -d "${TMPDIR:-/tmp}/quellar-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

count() {  # instructions executed by $1 here, from a folder without an earlier output
  rm -f dravon.out
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$1" 2>&1 >/dev/null |
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}

echo "== capacity: N = K = 104, instructions"
printf '%-8s %-10s %10s %10s %14s %8s\n' shape numbering floor quellar quellar/floor answer
for tree in random:generated binary:generated star:generated path:generated \
  random:shuffled path:shuffled; do
  IFS=: read -r shape numbering <<<"$tree"
  "$top/$build/bench/gen" "$shape" 104 104 1 "$numbering" > dravon.in
  floor=$(count "$top/$build/bench/quellar_floor")
  fast=$(count "$top/$build/quellar")
  answer=$(cat dravon.out)
  "$top/$build/bench/quellar_plain"
  if [ "$(cat dravon.out)" != "$answer" ]; then
    echo "answers differ on $shape" >&2
    exit 1
  fi
  printf '%-8s %-10s %10d %10d %14.2f %8s\n' "$shape" "$numbering" "$floor" "$fast" \
    "$(echo "$fast / $floor" | bc -l)" "$answer"
done

timed() {  # appends "wall_seconds peak_kib" of one run of $1 to the file $2
  rm -f dravon.out
  local start end
  start=$(now)
  /usr/bin/time -f '%M' -o mem.txt "$1"
  end=$(now)
  echo "$(echo "($end - $start) / 1000000000" | bc -l) $(cat mem.txt)" >> "$2"
}

echo "== scale: N = K = $nodes, seconds (median/min over $runs paired runs), peak MiB"
printf '%-12s %-10s %15s %15s %15s %9s %9s\n' shape numbering quellar plain 'plain/quellar' \
  'q MiB' 'p MiB'
for tree in {random,binary,caterpillar,broom,star,path,deep}:{generated,shuffled}; do
  IFS=: read -r shape numbering <<<"$tree"
  "$top/$build/bench/gen" "$shape" "$nodes" "$nodes" 1 "$numbering" > dravon.in
  rm -f fast.txt plain.txt
  for ((r = 0; r < runs; r++)); do
    timed "$top/$build/quellar" fast.txt
    answer=$(cat dravon.out)
    timed "$top/$build/bench/quellar_plain" plain.txt
    if [ "$(cat dravon.out)" != "$answer" ]; then
      echo "answers differ on $shape" >&2
      exit 1
    fi
  done
  f=$(cut -d' ' -f1 fast.txt | median)
  p=$(cut -d' ' -f1 plain.txt | median)
  fm=$(cut -d' ' -f1 fast.txt | least)
  pm=$(cut -d' ' -f1 plain.txt | least)
  fk=$(cut -d' ' -f2 fast.txt | sort -n | tail -n 1)
  pk=$(cut -d' ' -f2 plain.txt | sort -n | tail -n 1)
  printf '%-12s %-10s %7.3f/%.3f %7.3f/%.3f %7.1f/%.1f %9.1f %9.1f\n' "$shape" "$numbering" \
    "$f" "$fm" "$p" "$pm" \
    "$(echo "$p / $f" | bc -l)" "$(echo "$pm / $fm" | bc -l)" \
    "$(echo "$fk / 1024" | bc -l)" "$(echo "$pk / 1024" | bc -l)"
done
