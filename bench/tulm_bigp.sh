#!/usr/bin/env bash
# tulm --no-table (the answer alone) and --no-table --piece for big pieces,
# on all cores and on two (taskset -c 0,1), with REF=path/to/another/tulm
# against that build (its answer alone, all cores and two). Trees from
# `tulm --generate`, numbered at random: at n = 10^6, random and caterpillar with
# P = n / 2, 0.9 n and n - 1, and P = 100 on seven shapes (the piece's cost
# over the answer's); with BIG=1 also P = 100 at 10^7 on four shapes. Each
# round runs every program once, in turn, each from a folder without an
# earlier output; wall time (date around the run) and peak resident memory
# (GNU time, %M), medians over RUNS rounds (default 3; REF's over REFRUNS,
# default RUNS: it takes tens of seconds a run at big P), ratios of the
# medians. The answers must agree with REF's.
# Usage: [REF=...] [REFRUNS=...] [BIG=1] [TREES="shape:n:P ..."] bash bench/tulm_bigp.sh [RUNS]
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

trees=()
for shape in random caterpillar; do
  for p in 500000 900000 999999; do trees+=("$shape:1000000:$p"); done
done
for shape in random path caterpillar binary deep lobster star; do trees+=("$shape:1000000:100"); done
if [ "${BIG:-0}" = 1 ]; then
  for shape in random path caterpillar lobster; do trees+=("$shape:10000000:100"); done
fi
if [ -n "${TREES:-}" ]; then read -r -a trees <<<"$TREES"; fi  # e.g. TREES="random:1000000:500000"

printf '%-12s %9s %7s | %7s %8s %6s %8s %6s %8s' shape n P answer 'tulm s' MiB 'piece s' '/alone' \
  '2 cor s'
[ -n "$ref" ] && printf ' | %8s %6s %8s %7s %6s' 'ref s' MiB 'ref 2c' faster '2c/ref'
echo
for tree in "${trees[@]}"; do
  IFS=: read -r shape size p <<<"$tree"
  tree "$top/$build/tulm" "$shape" "$size" "$p" shuffled >tree.in
  rm -f fast.txt piece.txt two.txt ref.txt reftwo.txt
  for ((r = 0; r < runs; r++)); do
    run fast.txt "$top/$build/tulm" -q --no-table tree.in -
    want=$(cat out.txt)
    run piece.txt "$top/$build/tulm" -q --no-table --piece=piece.out tree.in -
    agree "$want"
    run two.txt taskset -c 0,1 "$top/$build/tulm" -q --no-table tree.in -
    agree "$want"
  done
  for ((r = 0; r < refruns && ${#ref} > 0; r++)); do
    run ref.txt "$ref" -q --no-table tree.in -
    agree "$want"
    run reftwo.txt taskset -c 0,1 "$ref" -q --no-table tree.in -
    agree "$want"
  done
  printf '%-12s %9d %7d | %7s %8.3f %6.1f %8.3f %6.2f %8.3f' "$shape" "$size" "$p" "$want" \
    "$(secs fast.txt)" "$(mib fast.txt)" "$(secs piece.txt)" \
    "$(echo "$(secs piece.txt) / $(secs fast.txt)" | bc -l)" "$(secs two.txt)"
  if [ -n "$ref" ]; then
    printf ' | %8.3f %6.1f %8.3f %6.1fx %6.2f' "$(secs ref.txt)" "$(mib ref.txt)" "$(secs reftwo.txt)" \
      "$(echo "$(secs ref.txt) / $(secs fast.txt)" | bc -l)" \
      "$(echo "$(secs two.txt) / $(secs reftwo.txt)" | bc -l)"
  fi
  echo
done
