#!/usr/bin/env bash
# quellar in four measures.
# 1. Capacity (N = K = 104): instructions (valgrind --tool=callgrind) on four
#    shapes, two also numbered at random, against a floor program that opens
#    both files, reads two integers and writes one, and with REF=path/to/
#    another/quellar against that build.
# 2. Scale (N = K = NODES, default 10 000): wall time and peak resident memory
#    (GNU time, %M) on seven shapes, numbered as generated and at random
#    (nodes 2..n renumbered, pairs shuffled), against a plain O(N * K) counter
#    (bench/quellar_plain.cpp: one row of K cells per node, one prefix-sum pass
#    per child, scalar -O2). The two run in turn, RUNS times each (default 7),
#    each from a folder without an earlier output; medians and minima are
#    compared, and the answers must agree.
# 3. Threads (N = K = LARGE, default 10^5): random, path, caterpillar, binary
#    and lobster trees numbered at random, on all cores and on two (taskset
#    -c 0,1), and with REF the other build the same way; each round runs each
#    once, in turn, from no earlier output. Medians of wall time and peak
#    memory over RUNS rounds, ratios the medians of the per-round ratios; the
#    answers must agree.
# 4. Flat in K: a random tree of 10^4 nodes at K = 10^5, 10^6 and 10^7, once
#    each (and REF's).
# Usage: [REF=...] [LARGE=...] bash bench/quellar.sh [NODES [RUNS]]
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh
nodes=${1:-10000}
runs=${2:-7}
large=${LARGE:-100000}
ref=${REF:+$(realpath "$REF")}
build=build/perf
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j 4 --target quellar quellar_floor quellar_plain >/dev/null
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
printf '%-8s %-10s %10s %10s %14s %8s %10s\n' shape numbering floor quellar quellar/floor answer \
  "$([ -n "$ref" ] && echo ref)"
for tree in random:generated binary:generated star:generated path:generated \
  random:shuffled path:shuffled; do
  IFS=: read -r shape numbering <<<"$tree"
  tree "$top/$build/quellar" "$shape" 104 104 "$numbering" > dravon.in
  floor=$(count "$top/$build/bench/quellar_floor")
  fast=$(count "$top/$build/quellar")
  answer=$(cat dravon.out)
  "$top/$build/bench/quellar_plain"
  if [ "$(cat dravon.out)" != "$answer" ]; then
    echo "answers differ on $shape" >&2
    exit 1
  fi
  printf '%-8s %-10s %10d %10d %14.2f %8s %10s\n' "$shape" "$numbering" "$floor" "$fast" \
    "$(echo "$fast / $floor" | bc -l)" "$answer" "$([ -n "$ref" ] && count "$ref")"
done

timed() {  # appends "wall_seconds peak_kib" of one run of $1 to the file $2
  rm -f dravon.out
  clocked "$2" "$1"
}

echo "== scale: N = K = $nodes, seconds (median/min over $runs paired runs), peak MiB"
printf '%-12s %-10s %15s %15s %15s %9s %9s\n' shape numbering quellar plain 'plain/quellar' \
  'q MiB' 'p MiB'
for tree in {random,binary,caterpillar,broom,star,path,deep}:{generated,shuffled}; do
  IFS=: read -r shape numbering <<<"$tree"
  tree "$top/$build/quellar" "$shape" "$nodes" "$nodes" "$numbering" > dravon.in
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

run() {  # run FILE command...: appends "seconds peak_kib", from no earlier output
  rm -f dravon.out
  clocked "$@" -q dravon.in dravon.out
}
agree() {  # agree WANT: the answer of the last run is WANT
  [ "$(cat dravon.out)" = "$1" ] || { echo "answers differ on $shape" >&2; exit 1; }
}

echo "== threads: N = K = $large, numbered at random, seconds (median of $runs rounds), peak MiB"
printf '%-12s %8s %6s %8s %6s' shape 'all s' MiB '2 cor s' MiB
[ -n "$ref" ] && printf ' | %8s %6s %8s %6s | %7s %7s' 'ref s' MiB 'ref 2c' MiB faster '2c/ref'
echo
for shape in random path caterpillar binary lobster; do
  tree "$top/$build/quellar" "$shape" "$large" "$large" shuffled >dravon.in
  rm -f fast.txt two.txt ref.txt reftwo.txt
  for ((r = 0; r < runs; r++)); do
    run fast.txt "$top/$build/quellar"
    want=$(cat dravon.out)
    run two.txt taskset -c 0,1 "$top/$build/quellar"
    agree "$want"
    if [ -n "$ref" ]; then
      run ref.txt "$ref"
      agree "$want"
      run reftwo.txt taskset -c 0,1 "$ref"
      agree "$want"
    fi
  done
  printf '%-12s %8.3f %6.1f %8.3f %6.1f' "$shape" "$(secs fast.txt)" "$(mib fast.txt)" \
    "$(secs two.txt)" "$(mib two.txt)"
  if [ -n "$ref" ]; then
    printf ' | %8.3f %6.1f %8.3f %6.1f | %6.1fx %7.2f' "$(secs ref.txt)" "$(mib ref.txt)" \
      "$(secs reftwo.txt)" "$(mib reftwo.txt)" "$(ratio ref.txt fast.txt)" \
      "$(ratio two.txt reftwo.txt)"
  fi
  echo
done

echo "== flat in K: random, N = 10^4, numbered at random, seconds and peak MiB"
for k in 100000 1000000 10000000; do
  tree "$top/$build/quellar" random 10000 "$k" shuffled >dravon.in
  rm -f fast.txt ref.txt
  run fast.txt "$top/$build/quellar"
  printf 'K = %-9d %8.3f %6.1f' "$k" "$(secs fast.txt)" "$(mib fast.txt)"
  if [ -n "$ref" ]; then
    want=$(cat dravon.out)
    run ref.txt "$ref"
    agree "$want"
    printf ' | ref %8.3f %6.1f' "$(secs ref.txt)" "$(mib ref.txt)"
  fi
  echo
done
