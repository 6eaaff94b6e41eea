#!/usr/bin/env bash
# tulm --no-table, and --no-table --piece, against the plain capped merge
# (bench/tulm_capped.cpp: children merged into their parent in node order,
# sizes capped at P, 32-bit cells, one row alive per node on the way down):
# wall time and peak resident memory (GNU time) at n = 10^6, P = 100 on
# every shape of the generator and at n = 10^5, P = 5 * 10^4 on random,
# caterpillar, deep and binary trees, numbered at random (nodes 2..n
# renumbered, pairs shuffled). The three run in turn, RUNS times (default 5); medians and the
# median of the per-round ratios. The answers must agree.
# Usage: bash bench/tulm_line.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh
runs=${1:-5}
build=build/perf
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" --target tulm tulm_capped gen >/dev/null
top=$PWD
work=$(mktemp -d "${TMPDIR:-/tmp}/tulm-line.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

run() {  # run FILE -- command...: appends "seconds peak_kib", from no earlier output
  local file=$1 start end
  shift
  rm -f out.txt piece.out
  start=$(now)
  /usr/bin/time -f '%M' -o mem.txt "$@" >out.txt
  end=$(now)
  echo "$(echo "($end - $start) / 1000000000" | bc -l) $(cat mem.txt)" >>"$file"
}
ratio() { paste -d' ' <(cut -d' ' -f1 "$1") <(cut -d' ' -f1 "$2") | awk '{print $2 / $1}' | median; }
mib() { echo "$(cut -d' ' -f2 "$1" | sort -n | tail -n 1) / 1024" | bc -l; }

printf '%-12s %8s %6s %10s %8s %10s %8s %9s %10s %8s\n' shape n P 'plain s' 'MiB' \
  'line s' 'MiB' 'faster' 'piece s' 'MiB'
trees=()
for shape in random path star binary caterpillar broom deep branchy; do
  trees+=("$shape:1000000:100")
done
trees+=(random:100000:50000 caterpillar:100000:50000 deep:100000:50000 binary:100000:50000)
for tree in "${trees[@]}"; do
  IFS=: read -r shape size p <<<"$tree"
  "$top/$build/bench/gen" "$shape" "$size" "$p" 1 shuffled >tree.in
  rm -f plain.txt line.txt piece.txt
  for ((r = 0; r < runs; r++)); do
    run plain.txt "$top/$build/bench/tulm_capped" tree.in
    want=$(cat out.txt)
    run line.txt "$top/$build/tulm" --no-table tree.in -
    [ "$(cat out.txt)" = "$want" ] || { echo "answers differ on $shape" >&2; exit 1; }
    run piece.txt "$top/$build/tulm" --no-table --piece=piece.out tree.in -
    [ "$(cat out.txt)" = "$want" ] || { echo "answers differ on $shape" >&2; exit 1; }
  done
  printf '%-12s %8d %6d %10.3f %8.1f %10.3f %8.1f %8.1fx %10.3f %8.1f\n' "$shape" "$size" "$p" \
    "$(cut -d' ' -f1 plain.txt | median)" "$(mib plain.txt)" \
    "$(cut -d' ' -f1 line.txt | median)" "$(mib line.txt)" "$(ratio line.txt plain.txt)" \
    "$(cut -d' ' -f1 piece.txt | median)" "$(mib piece.txt)"
done
