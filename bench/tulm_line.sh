#!/usr/bin/env bash
# tulm --no-table (the answer alone) and --no-table --piece, on all cores and
# on two (taskset -c 0,1), against
#   plain  a plain capped merge (bench/tulm_capped.cpp: children merged into
#          their parent in node order, sizes capped at P, one thread),
#   floor  a program that only parses the pairs into a parent table on one
#          thread (bench/parse_floor.cpp),
#   ref    with REF=path/to/another/tulm, that build (all cores and two).
# Trees from `tulm --generate`, numbered at random (nodes 2..n renumbered, pairs
# shuffled): P = 100 at n = 10^6 on nine shapes and at 10^7 on six; P = n / 2,
# 0.9 n and n - 1 at 10^6 on random, caterpillar and deep trees; with BIG=1
# also a random tree of 10^8 nodes (1.7 GB of input, minutes). Each round runs
# every program once, in turn, each from a folder without an earlier output;
# wall time (date around the run) and peak resident memory (GNU time, %M),
# medians over RUNS rounds (default 3), ratios the medians of the per-round
# ratios. The answers must agree.
# Usage: [REF=...] [BIG=1] [TREES="shape:n:P ..."] bash bench/tulm_line.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh
runs=${1:-3}
ref=${REF:+$(realpath "$REF")}
build=build/perf
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j 4 --target tulm tulm_capped parse_floor >/dev/null
top=$PWD
work=$(mktemp -d "${TMPDIR:-/tmp}/tulm-line.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

run() {  # run FILE command...: appends "seconds peak_kib", from no earlier output
  rm -f out.txt piece.out
  clocked "$@" >out.txt
}
agree() {  # agree WANT: the answer line of the last run is WANT
  [ "$(cat out.txt)" = "$1" ] || { echo "answers differ on $shape: $(cat out.txt) for $1" >&2; exit 1; }
}

trees=()
for shape in random path caterpillar binary deep lobster star broom branchy; do
  trees+=("$shape:1000000:100")
done
for shape in random path caterpillar lobster binary deep; do trees+=("$shape:10000000:100"); done
for shape in random caterpillar deep; do
  for p in 500000 900000 999999; do trees+=("$shape:1000000:$p"); done
done
if [ "${BIG:-0}" = 1 ]; then trees+=(random:100000000:100); fi
if [ -n "${TREES:-}" ]; then read -r -a trees <<<"$TREES"; fi  # e.g. TREES="random:1000000:100"

printf '%-12s %9s %7s | %8s %8s %8s %6s | %8s %6s %6s %6s %6s | %6s' shape n P 'plain s' \
  'floor s' 'tulm s' 'MiB' 'B/node' 'faster' '/floor' 'piece' '2 cor s' '/ref'
[ -n "$ref" ] && printf ' %8s %6s' 'ref s' 'ref 2c'
echo
declare -A line
for tree in "${trees[@]}"; do
  IFS=: read -r shape size p <<<"$tree"
  tree "$top/$build/tulm" "$shape" "$size" "$p" shuffled >tree.in
  rm -f plain.txt floor.txt fast.txt piece.txt two.txt ref.txt reftwo.txt
  plain=$([ "$size" -le 10000000 ] && [ "$p" -le 1000 ] && echo 1 || echo 0)
  for ((r = 0; r < runs; r++)); do
    run fast.txt "$top/$build/tulm" -q --no-table tree.in -
    want=$(cat out.txt)
    if [ "$plain" = 1 ]; then
      run plain.txt "$top/$build/bench/tulm_capped" tree.in
      agree "$want"
    fi
    run floor.txt "$top/$build/bench/parse_floor" tree.in
    run piece.txt "$top/$build/tulm" -q --no-table --piece=piece.out tree.in -
    agree "$want"
    run two.txt taskset -c 0,1 "$top/$build/tulm" -q --no-table tree.in -
    agree "$want"
    if [ -n "$ref" ]; then
      run ref.txt "$ref" -q --no-table tree.in -
      agree "$want"
      run reftwo.txt taskset -c 0,1 "$ref" -q --no-table tree.in -
      agree "$want"
    fi
  done
  line[$shape:$size:$p]=$(secs fast.txt)
  printf '%-12s %9d %7d | %8s %8.3f %8.3f %6.1f | %8.1f %6s %6.2f %6.2f %6.2f | %6s' "$shape" \
    "$size" "$p" "$([ "$plain" = 1 ] && printf '%.3f' "$(secs plain.txt)" || echo -)" \
    "$(secs floor.txt)" "$(secs fast.txt)" "$(mib fast.txt)" \
    "$(echo "$(mib fast.txt) * 1048576 / $size" | bc -l)" \
    "$([ "$plain" = 1 ] && printf '%.1fx' "$(ratio plain.txt fast.txt)" || echo -)" \
    "$(ratio fast.txt floor.txt)" "$(ratio piece.txt fast.txt)" "$(secs two.txt)" \
    "$([ -n "$ref" ] && printf '%.2f' "$(ratio two.txt reftwo.txt)" || echo -)"
  if [ -n "$ref" ]; then
    printf ' %8.3f %6.3f' "$(secs ref.txt)" "$(secs reftwo.txt)"
  fi
  echo
done
echo
echo "10^7 nodes against 10^6 (at most 12x for ten times the nodes):"
for shape in random path caterpillar lobster binary deep; do
  if [ -n "${line[$shape:10000000:100]:-}" ] && [ -n "${line[$shape:1000000:100]:-}" ]; then
    printf '  %-12s %.1fx\n' "$shape" "$(echo "${line[$shape:10000000:100]} / ${line[$shape:1000000:100]}" | bc -l)"
  fi
done
