#!/usr/bin/env bash
# tulm --no-table (the answer alone) and --no-table --piece, on all cores and
# on two (taskset -c 0,1), with REF=path/to/another/tulm its --piece beside
# this build's. Trees from `tulm --generate`, numbered at random: random,
# caterpillar, path, binary, star and broom at n = 10^5 and 10^6, each with
# P = 100, n / 2, 0.9 n and n - 1. Each round runs every program once, in
# turn, each from a folder without an earlier output; wall time (date
# around the run) and peak resident memory (GNU time, %M), medians over
# RUNS rounds (default 3; REF's over REFRUNS, default RUNS: it takes tens
# of seconds a run at big P), ratios of the medians: "/alone" is --piece's
# time over the answer alone's on the same cores. The answers must agree
# with REF's, and so must the pieces.
# Usage: [REF=...] [REFRUNS=...] [TREES="shape:n:P ..."] bash bench/tulm_bigp.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh
runs=${1:-3}
refruns=${REFRUNS:-$runs}
ref=${REF:+$(realpath "$REF")}
build=build/perf
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j 4 --target tulm >/dev/null
top=$PWD
work=$(mktemp -d "${TMPDIR:-/tmp}/tulm-bigp.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

run() {  # run FILE command...: one clocked run from no earlier output
  rm -f out.txt piece.out
  local file=$1
  shift
  clocked "$file" "$@" >out.txt
}
agree() {  # agree WANT: the answer line of the last run is WANT
  [ "$(cat out.txt)" = "$1" ] || { echo "answers differ on $shape: $(cat out.txt) for $1" >&2; exit 1; }
}
same() {  # same FILE: the piece of the last run is FILE's
  cmp -s piece.out "$1" || { echo "pieces differ on $shape $size $p" >&2; exit 1; }
}

trees=()
for size in 100000 1000000; do
  for shape in random caterpillar path binary star broom; do
    for p in 100 $((size / 2)) $((size * 9 / 10)) $((size - 1)); do trees+=("$shape:$size:$p"); done
  done
done
if [ -n "${TREES:-}" ]; then read -r -a trees <<<"$TREES"; fi  # e.g. TREES="random:1000000:500000"

tulm="$top/$build/tulm"
two=(taskset -c 0,1)
printf '%-12s %8s %7s | %7s %7s %7s %6s %6s | %7s %7s %6s %6s' shape n P answer 'alone s' \
  'piece s' /alone MiB '2c s' '2c pc s' '/alone' MiB
[ -n "$ref" ] && printf ' | %7s %6s %7s %6s %6s' 'ref s' /alone '2c s' /alone MiB
echo
for tree in "${trees[@]}"; do
  IFS=: read -r shape size p <<<"$tree"
  tree "$top/$build/tulm" "$shape" "$size" "$p" shuffled >tree.in
  rm -f alone.txt piece.txt alone2.txt piece2.txt ref.txt ref2.txt
  for ((r = 0; r < runs; r++)); do
    run alone.txt "$tulm" -q --no-table tree.in -
    want=$(cat out.txt)
    run piece.txt "$tulm" -q --no-table --piece=piece.out tree.in -
    agree "$want"
    cp piece.out want.piece
    run alone2.txt "${two[@]}" "$tulm" -q --no-table tree.in -
    agree "$want"
    run piece2.txt "${two[@]}" "$tulm" -q --no-table --piece=piece.out tree.in -
    agree "$want"
    same want.piece
  done
  for ((r = 0; r < refruns && ${#ref} > 0; r++)); do
    run ref.txt "$ref" -q --no-table --piece=piece.out tree.in -
    agree "$want"
    same want.piece
    run ref2.txt "${two[@]}" "$ref" -q --no-table --piece=piece.out tree.in -
    agree "$want"
  done
  printf '%-12s %8d %7d | %7s %7.3f %7.3f %6.2f %6.1f | %7.3f %7.3f %6.2f %6.1f' "$shape" "$size" "$p" \
    "$want" "$(secs alone.txt)" "$(secs piece.txt)" \
    "$(echo "$(secs piece.txt) / $(secs alone.txt)" | bc -l)" "$(mib piece.txt)" \
    "$(secs alone2.txt)" "$(secs piece2.txt)" \
    "$(echo "$(secs piece2.txt) / $(secs alone2.txt)" | bc -l)" "$(mib piece2.txt)"
  if [ -n "$ref" ]; then
    printf ' | %7.3f %6.2f %7.3f %6.2f %6.1f' "$(secs ref.txt)" \
      "$(echo "$(secs ref.txt) / $(secs alone.txt)" | bc -l)" "$(secs ref2.txt)" \
      "$(echo "$(secs ref2.txt) / $(secs alone2.txt)" | bc -l)" "$(mib ref.txt)"
  fi
  echo
done
